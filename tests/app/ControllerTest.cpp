// The comparison controller, the playback tick and the blind test, driven on
// the no-sound device: what the user sees and what is heard after each step.
#include "tests/app/DialogHarness.h"

#include <QTest>

#include <algorithm>

using zel::test::DialogHarness;
using zel::test::kRateHz;
using zel::test::TestCounter;

namespace {

// The window keeps no such value; StateOf works it out from two flags. The tables carry it as an
// int.
enum PlayState { kStopped, kPlaying, kPaused };

// Slot bits of DialogHarness::Heard.
constexpr int kSlot1 = 1, kSlot2 = 2, kSlot3 = 4;

// Expects a stopped window. Play toggles: one call starts playback and a second pauses it, so
// kPaused passes through kPlaying.
void EnterState(CCompareDlg& dlg, int state) {
    if (state != kStopped)
        dlg.OnPlay();
    if (state == kPaused)
        dlg.OnPlay();
}

int StateOf(const CCompareDlg& dlg) {
    // m_bStarted is asked first, because the paused flag matters only for playback that has
    // started.
    return !dlg.m_bStarted ? kStopped : dlg.m_bPaused ? kPaused : kPlaying;
}

void AddStateRows() {
    QTest::addColumn<int>("state");
    // A row's values must have exactly the type of their column, so the enum is cast to int.
    QTest::newRow("stopped") << int(kStopped);
    QTest::newRow("playing") << int(kPlaying);
    QTest::newRow("paused") << int(kPaused);
}

// Every play state, each once with the flag clear and once with it set.
void AddStateAndFlagRows(const char* flag, const char* whenClear, const char* whenSet) {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>(flag);
    // Gives six rows, with the flag's word in front of the state, such as "refused-paused" or
    // "cancelled-playing".
    for (const bool set : {false, true}) {
        const char* how = set ? whenSet : whenClear;
        QTest::addRow("%s-stopped", how) << int(kStopped) << set;
        QTest::addRow("%s-playing", how) << int(kPlaying) << set;
        QTest::addRow("%s-paused", how) << int(kPaused) << set;
    }
}

// What is heard in each state while slot 1 is active and holds tone 1.
int HeardIn(int state) { return state == kPlaying ? kSlot1 : 0; }

std::string Name(const CAudioFileInfo& record) { return record.m_strName; }

// Counts the paint events of the object it watches. Returning false passes every event on, so that
// object still paints as usual.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Whether the analyser's last frame holds anything but black.
bool AnyBarShown(const CSpectrumView& view) {
    const uint8_t* pixels = view.Pixels();
    // Three bytes for each pixel, and the cast comes first so that the product is worked out in
    // size_t.
    const size_t bytes = size_t(view.Width()) * view.Height() * 3;
    return std::any_of(pixels, pixels + bytes, [](uint8_t b) { return b != 0; });
}

}  // namespace

// Nothing here waits for real time: the tests call the commands, advance the output with Render
// and the counter with Tick, then read the result. Heard names the tones that sound, tone n as bit
// n - 1. Most files carry the tone of the slot they are loaded into, so its value usually names
// the slot as well, until a file is replaced or shuffled.
class ControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadingEnablesTheNextControls();
    void recognisedFileStopsAndReplacesTheSlot_data();
    void recognisedFileStopsAndReplacesTheSlot();
    void refusedOrCancelledFileChangesNothing_data();
    void refusedOrCancelledFileChangesNothing();
    void everyFormatGetsAStream();
    void oggChannelCountsDecideTheStream();
    void playPauseResumeStop();
    void stopFromPausedReleasesTheOutput();
    void playWithoutFilesReturnsToStoppedAtTheNextTick();
    void switchingMovesTheVolume_data();
    void switchingMovesTheVolume();
    void switchToActiveOrEmptySlotDoesNothing();
    void crossFadeTouchesOnlyTheTwoStreams();
    void endOfSlot1StopsEverything();
    void endOfSlot2DoesNotStop();
    void tickGate();
    void tickCapturesOnlyWhilePlayingWithTheAnalyserOn_data();
    void tickCapturesOnlyWhilePlayingWithTheAnalyserOn();
    void uncheckingTheAnalyserBlanksIt();
    void blindTestShuffle_data();
    void blindTestShuffle();
    void blindTestStopsFromEveryState_data();
    void blindTestStopsFromEveryState();
    void revealingKeepsPlaybackAndArrangement();
    void fileLoadedDuringBlindTestStaysHidden();
};

void ControllerTest::loadingEnablesTheNextControls() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    // On screen the label must paint its new texts at once.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Installed before the load, so that the paint caused by the new texts is counted.
    PaintCounter labelPaints;
    dlg.m_label1.installEventFilter(&labelPaints);
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    QVERIFY(labelPaints.paints > 0);
    QVERIFY(dlg.m_btnBrowse2.isEnabled() && dlg.m_btnPlay.isEnabled() && dlg.m_btnStop.isEnabled());
    // One file enables playback and the next Browse, but the blind test and slot 3 wait for the
    // second file.
    QVERIFY(!dlg.m_btnBrowse3.isEnabled() && !dlg.m_chkBlindTest.isEnabled());
    QVERIFY(dlg.m_hStream1 != 0 && dlg.m_hStream2 == 0);
    QCOMPARE(dlg.m_label1.m_strNameText, std::string("one.wav"));
    QCOMPARE(dlg.m_label1.m_strInfoText, dlg.m_fileInfo1.m_strInfo);
    QVERIFY(!dlg.m_label1.m_strInfoText.empty());

    QVERIFY(h.dlg->LoadFile(2, h.Wave("two.wav", 2)));
    QVERIFY(dlg.m_btnBrowse3.isEnabled() && dlg.m_chkBlindTest.isEnabled());
    QVERIFY(!dlg.m_chkBlindTest.isChecked());
    QVERIFY(dlg.m_hStream2 != 0);
    // Loading into slot 2 does not switch to it.
    QCOMPARE(dlg.m_nActiveSlot, 1);
}

void ControllerTest::recognisedFileStopsAndReplacesTheSlot_data() {
    AddStateRows();
}

// Loading into slot 1 while playing or paused ends stopped, with every stream
// rebuilt from the start; the next Play is heard at the active slot's volume.
void ControllerTest::recognisedFileStopsAndReplacesTheSlot() {
    QFETCH(int, state);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1), h.Wave("two.wav", 2)}));
    // The active slot is not the one being replaced, so the test can tell whether the load leaves
    // the selection alone.
    dlg.OnSelectSlot2();
    EnterState(dlg, state);
    // Slot 2 keeps its file, so a changed handle below means that its stream was rebuilt as well.
    const HSTREAM oldStream2 = dlg.m_hStream2;

    QCOMPARE(dlg.LoadFile(1, h.Wave("three.wav", 3)), 1);
    QCOMPARE(StateOf(dlg), int(kStopped));
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
    QCOMPARE(Name(dlg.m_fileInfo1), std::string("three.wav"));
    QCOMPARE(dlg.m_label1.m_strNameText, std::string("three.wav"));
    QVERIFY(dlg.m_hStream2 != oldStream2);
    QCOMPARE(DialogHarness::Heard(), 0);

    dlg.OnPlay();
    // Slot 2 is still active and heard at once, without a new selection.
    QCOMPARE(DialogHarness::Heard(), kSlot2);
    dlg.OnSelectSlot1();
    QCOMPARE(DialogHarness::Heard(), kSlot3);  // slot 1 now holds tone 3
}

void ControllerTest::refusedOrCancelledFileChangesNothing_data() {
    AddStateAndFlagRows("cancel", "refused", "cancelled");
}

void ControllerTest::refusedOrCancelledFileChangesNothing() {
    QFETCH(int, state);
    QFETCH(bool, cancel);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    EnterState(dlg, state);
    // The same handle afterwards shows that the stream was neither closed nor rebuilt.
    const HSTREAM stream1 = dlg.m_hStream1;

    if (cancel) {
        dlg.OnBrowse1();
        QVERIFY(dlg.m_fileDialog && dlg.m_fileDialog->isVisible());
        QCOMPARE(dlg.m_fileDialog->windowTitle(), QStringLiteral("Choose File"));
        // Rejecting the dialog is the user's Cancel: no path reaches the slot.
        dlg.m_fileDialog->reject();
    } else {
        // LoadFile returns 0 for a file it does not recognise, and it must decide that before it
        // stops playback or changes the record.
        QCOMPARE(dlg.LoadFile(1, h.NotAudio("notes.txt")), 0);
    }
    QCOMPARE(StateOf(dlg), state);
    QCOMPARE(dlg.m_hStream1, stream1);
    QCOMPARE(Name(dlg.m_fileInfo1), std::string("one.wav"));
    QCOMPARE(dlg.m_label1.m_strNameText, std::string("one.wav"));
    // Paused and stopped both expect silence, and only playing expects tone 1.
    QCOMPARE(DialogHarness::Heard(), HeardIn(state));
}

void ControllerTest::everyFormatGetsAStream() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    // Each file's tone matches its slot, so the tone heard after a switch proves that the decoder
    // for that format feeds the right stream.
    QVERIFY(h.LoadSlots({h.Mp3("one.mp3", 1), h.Ogg("two.ogg", 2, 2), h.Wave("three.wav", 3)}));
    QCOMPARE(dlg.m_fileInfo1.GetType(), int32_t{kTypeMpeg});
    QCOMPARE(dlg.m_fileInfo2.GetType(), int32_t{kTypeOgg});
    QCOMPARE(dlg.m_fileInfo3.GetType(), int32_t{kTypeWave});
    dlg.OnPlay();
    QCOMPARE(DialogHarness::Heard(), kSlot1);
    dlg.OnSelectSlot2();
    QCOMPARE(DialogHarness::Heard(), kSlot2);
    dlg.OnSelectSlot3();
    QCOMPARE(DialogHarness::Heard(), kSlot3);
}

// Mono and stereo Ogg Vorbis files play from any slot, and a rebuild reopens
// their sources.
void ControllerTest::oggChannelCountsDecideTheStream() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    // The last argument of Ogg is the number of channels: slots 1 and 3 are mono, slot 2 is
    // stereo.
    QVERIFY(h.LoadSlots({h.Ogg("mono.ogg", 1, 1), h.Ogg("stereo.ogg", 2, 2),
                         h.Ogg("mono3.ogg", 3, 1)}));
    QVERIFY(dlg.m_hStream1 != 0 && dlg.m_hStream2 != 0 && dlg.m_hStream3 != 0);
    dlg.OnPlay();
    QCOMPARE(DialogHarness::Heard(), kSlot1);
    dlg.OnSelectSlot3();
    QCOMPARE(DialogHarness::Heard(), kSlot3);
    dlg.OnStop();  // rebuilding reopens every Ogg Vorbis source
    dlg.OnPlay();
    dlg.OnSelectSlot2();
    QCOMPARE(DialogHarness::Heard(), kSlot2);
}

void ControllerTest::playPauseResumeStop() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    struct Step {
        void (CCompareDlg::*command)();
        int state;
        const char* text;
        int heard;
    };
    // Follows Play through start, pause and resume, then Stop twice. The second Stop finds nothing
    // started and must leave the streams as they are; the last Play shows that the rebuilt streams
    // can be heard.
    const Step steps[] = {
        {&CCompareDlg::OnPlay, kPlaying, "Pause", kSlot1},
        {&CCompareDlg::OnPlay, kPaused, "Play", 0},
        {&CCompareDlg::OnPlay, kPlaying, "Pause", kSlot1},
        {&CCompareDlg::OnStop, kStopped, "Play", 0},
        {&CCompareDlg::OnStop, kStopped, "Play", 0},
        {&CCompareDlg::OnPlay, kPlaying, "Pause", kSlot1},
    };
    for (const Step& step : steps) {
        const HSTREAM before = dlg.m_hStream1;
        // Worked out before the command runs, because Stop clears m_bStarted.
        const bool stopping = step.command == &CCompareDlg::OnStop && dlg.m_bStarted;
        (dlg.*step.command)();
        QCOMPARE(StateOf(dlg), step.state);
        QCOMPARE(dlg.m_btnPlay.text(), QString::fromUtf8(step.text));
        QCOMPARE(DialogHarness::Heard(), step.heard);
        // Only a Stop of started playback rebuilds the streams.
        QCOMPARE(dlg.m_hStream1 != before, stopping);
        // A paused channel still counts as active, so only the stopped state expects 0.
        QCOMPARE(BASS_ChannelIsActive(dlg.m_hStream1) != 0, step.state != kStopped);
    }
}

void ControllerTest::stopFromPausedReleasesTheOutput() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    EnterState(dlg, kPaused);
    dlg.OnStop();
    QCOMPARE(StateOf(dlg), int(kStopped));
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
    // Pausing holds back the whole output. If Stop left it held, playback would start here but
    // Heard would give 0.
    dlg.OnPlay();
    QCOMPARE(DialogHarness::Heard(), kSlot1);
}

void ControllerTest::playWithoutFilesReturnsToStoppedAtTheNextTick() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    dlg.OnPlay();
    QCOMPARE(StateOf(dlg), int(kPlaying));
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Pause"));
    // Play starts even without a stream. The tick then finds nothing running in slot 1 and stops,
    // which also resets the button.
    h.Tick();
    QCOMPARE(StateOf(dlg), int(kStopped));
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
}

void ControllerTest::switchingMovesTheVolume_data() {
    AddStateAndFlagRows("byKey", "click", "key");
}

// After a switch by click or key the new slot alone is heard, in every state
// (stopped and paused: once playback runs); nothing restarts.
void ControllerTest::switchingMovesTheVolume() {
    QFETCH(int, state);
    QFETCH(bool, byKey);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    EnterState(dlg, state);
    const HSTREAM stream1 = dlg.m_hStream1;
    // Key presses need an active window, while the click is sent straight to the label.
    if (byKey) {
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClick(&dlg, Qt::Key_F3);
    } else {
        QTest::mouseClick(&dlg.m_label3, Qt::LeftButton);
    }
    QCOMPARE(dlg.m_nActiveSlot, 3);
    // Bit 2, so only slot 3 carries the active mark.
    QCOMPARE(h.Marks(&CSlotLabel::m_bActiveMark), 4);
    QCOMPARE(StateOf(dlg), state);
    // An unchanged handle means that the switch did not rebuild the stream.
    QCOMPARE(dlg.m_hStream1, stream1);
    // Play starts or resumes from the other two states, but while playing it would pause and
    // nothing could be heard.
    if (state != kPlaying)
        dlg.OnPlay();
    QCOMPARE(DialogHarness::Heard(), kSlot3);
}

void ControllerTest::switchToActiveOrEmptySlotDoesNothing() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1), h.Wave("two.wav", 2)}));
    dlg.OnPlay();
    dlg.OnSelectSlot1();
    // Slot 3 holds no file. Selecting it must not silence slot 1 or move the mark.
    dlg.OnSelectSlot3();
    QCOMPARE(dlg.m_nActiveSlot, 1);
    QCOMPARE(h.Marks(&CSlotLabel::m_bActiveMark), 1);
    QCOMPARE(DialogHarness::Heard(), kSlot1);
}

// A switch from slot 1 to 3 leaves slot 2 alone: its volume set elsewhere
// stays.
void ControllerTest::crossFadeTouchesOnlyTheTwoStreams() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    dlg.OnPlay();
    // Slot 2 is made audible without the controller knowing. The switch from 1 to 3 then gives
    // tones 2 and 3, the value 6. If it set the volume of all three streams, slot 2 would fall
    // silent and the value would be 4.
    BASS_ChannelSetAttributes(dlg.m_hStream2, -1, 100, -1);
    dlg.OnSelectSlot3();
    QCOMPARE(DialogHarness::Heard(), kSlot2 | kSlot3);
}

void ControllerTest::endOfSlot1StopsEverything() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("short.wav", 1, 0.3), h.Wave("long.wav", 2, 2.0)}));
    dlg.OnSelectSlot2();
    dlg.OnPlay();
    // A tick before the end must change nothing, so the stop below comes from the end of slot 1
    // and not from ticking as such.
    h.Tick();
    QCOMPARE(StateOf(dlg), int(kPlaying));
    // Half a second of output is more than slot 1's 0.3 s. Slot 2 is the one being heard and has
    // 1.5 s left, yet the next tick must stop everything.
    DialogHarness::Render(kRateHz / 2);
    h.Tick();
    QCOMPARE(StateOf(dlg), int(kStopped));
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
    QCOMPARE(DialogHarness::Heard(), 0);  // slot 2 is cut off
    QVERIFY(dlg.m_hStream1 != 0 && dlg.m_hStream2 != 0);
}

void ControllerTest::endOfSlot2DoesNotStop() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    dlg.m_chkMatch.setChecked(false);  // Match would end the group with the shorter slot
    QVERIFY(h.LoadSlots({h.Wave("long.wav", 1, 2.0), h.Wave("short.wav", 2, 0.3)}));
    dlg.OnPlay();
    // Slot 2 has run out after 0.3 s, but slot 1 still has 1.5 s to play.
    DialogHarness::Render(kRateHz / 2);
    h.Tick();
    QCOMPARE(StateOf(dlg), int(kPlaying));
    QCOMPARE(DialogHarness::Heard(), kSlot1);
}

// Threshold 12,500 counts at 1 MHz: a tick 5 ms after the previous one only
// reads the counter; one 20 ms after works. The first tick always works.
void ControllerTest::tickGate() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    // 0 means that no tick has run yet, which lets the first one work whatever the counter says.
    QCOMPARE(dlg.m_liLastTick, int64_t{0});
    dlg.OnPlay();  // no stream: a working tick stops
    dlg.OnTick();
    QCOMPARE(StateOf(dlg), int(kStopped));

    dlg.OnPlay();
    // 5,000 counts are 5 ms, too early to work, yet both times are updated. The next gap is
    // therefore measured from this tick and not from the last one that worked.
    h.Tick(5000);
    QCOMPARE(StateOf(dlg), int(kPlaying));
    QCOMPARE(dlg.m_liNow, TestCounter::now);
    QCOMPARE(dlg.m_liLastTick, TestCounter::now);
    // Exactly the threshold is still too early. Measured from the last working tick the gap would
    // be 17,500 counts and playback would stop here, so this also proves where the measuring
    // starts.
    h.Tick(12500);
    QCOMPARE(StateOf(dlg), int(kPlaying));
    // One count over the threshold is enough.
    h.Tick(12501);
    QCOMPARE(StateOf(dlg), int(kStopped));
}

void ControllerTest::tickCapturesOnlyWhilePlayingWithTheAnalyserOn_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("analyserChecked");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("playing") << int(kPlaying) << true << true;
    QTest::newRow("playing, analyser off") << int(kPlaying) << false << false;
    QTest::newRow("paused") << int(kPaused) << true << false;
    QTest::newRow("stopped") << int(kStopped) << true << false;
}

void ControllerTest::tickCapturesOnlyWhilePlayingWithTheAnalyserOn() {
    QFETCH(int, state);
    QFETCH(bool, analyserChecked);
    QFETCH(bool, drawn);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    if (!analyserChecked) {
        // setChecked does not act as a click, so the handler is called by hand after it.
        dlg.m_chkSpectrum.setChecked(false);
        dlg.OnSpectrumAnalyser();
    }
    dlg.OnPlay();
    // Sound has to be played before the pause or stop, so that an empty analyser afterwards comes
    // from the state and not from a lack of sound.
    DialogHarness::Render(kRateHz / 10);
    if (state == kPaused)
        dlg.OnPlay();
    if (state == kStopped)
        dlg.OnStop();
    h.Tick();
    QCOMPARE(AnyBarShown(dlg.m_spectrum), drawn);
}

void ControllerTest::uncheckingTheAnalyserBlanksIt() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    dlg.OnPlay();
    DialogHarness::Render(kRateHz / 10);
    h.Tick();
    dlg.m_chkSpectrum.setChecked(false);
    dlg.OnSpectrumAnalyser();
    QCOMPARE(dlg.m_spectrum.m_bEnabled, 0);
    // No tick runs between the handler and this check, so the handler itself has to clear the
    // frame.
    QVERIFY(!AnyBarShown(dlg.m_spectrum));
    dlg.m_chkSpectrum.setChecked(true);
    dlg.OnSpectrumAnalyser();
    DialogHarness::Render(kRateHz / 10);
    // The analyser draws again only at a tick, and only from sound that is playing.
    h.Tick();
    QVERIFY(AnyBarShown(dlg.m_spectrum));
}

void ControllerTest::blindTestShuffle_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("order");  // the earlier slots whose files slots 1, 2, 3 hold
    // With three files the counter's remainder by 6 picks the arrangement: 12 gives 0 and keeps
    // the order, 9 gives 3 and "231", 10 gives 4 and "312". The large value gives 5 and "321" only
    // in 64-bit arithmetic; cut to 32 bits it would be 4225654789, whose remainder is 1.
    QTest::newRow("three files, remainder 0") << 3 << qint64(12) << QStringLiteral("123");
    QTest::newRow("three files, remainder 3") << 3 << qint64(9) << QStringLiteral("231");
    QTest::newRow("three files, remainder 4") << 3 << qint64(10) << QStringLiteral("312");
    QTest::newRow("three files, remainder 5, large") << 3 << qint64(6000000000005)
                                                     << QStringLiteral("321");
    // With two files only odd or even counts: 10 keeps the order and 7 swaps the files.
    QTest::newRow("two files, even") << 2 << qint64(10) << QStringLiteral("12");
    QTest::newRow("two files, odd") << 2 << qint64(7) << QStringLiteral("21");
}

// The files, their names and information lines move together; the labels
// hide them until the test is switched off, then show where each went.
void ControllerTest::blindTestShuffle() {
    QFETCH(int, files);
    QFETCH(qint64, now);
    QFETCH(QString, order);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    const std::string names[] = {"one.wav", "two.wav", "three.wav"};
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i)
        paths.push_back(h.Wave(names[i], i + 1));
    QVERIFY(h.LoadSlots(paths));
    // Copied before the shuffle, while each line still stands at its file's first slot. With two
    // files the third entry is not used.
    const std::string infos[] = {dlg.m_fileInfo1.m_strInfo, dlg.m_fileInfo2.m_strInfo,
                                 dlg.m_fileInfo3.m_strInfo};
    dlg.OnSelectSlot2();
    // The shuffle takes the time stored by the last tick, so it is set directly and no tick may
    // run before the click.
    dlg.m_liNow = now;
    dlg.m_chkBlindTest.click();

    // All three labels are hidden, bits 1 + 2 + 4, even when slot 3 is empty.
    QCOMPARE(h.Marks(&CSlotLabel::m_bHiddenMark), 7);
    QVERIFY(!dlg.m_chkSpectrum.isEnabled());
    // The selection stays with the slot number, not with the file that was in it.
    QCOMPARE(dlg.m_nActiveSlot, 2);
    const CAudioFileInfo* records[] = {&dlg.m_fileInfo1, &dlg.m_fileInfo2, &dlg.m_fileInfo3};
    CSlotLabel* labels[] = {&dlg.m_label1, &dlg.m_label2, &dlg.m_label3};
    for (int slot = 0; slot < files; ++slot) {
        // For "231", slot 1 gives digit 2 and so index 1: it must now hold two.wav, along with
        // that file's information line.
        const int from = order[slot].digitValue() - 1;
        QCOMPARE(records[slot]->m_strName, names[from]);
        QCOMPARE(labels[slot]->m_strNameText, names[from]);
        QCOMPARE(labels[slot]->m_strInfoText, infos[from]);
    }
    dlg.OnPlay();
    // For "231" slot 2 holds the third file, so tone 3 is expected: 1 << 2, or 4.
    QCOMPARE(DialogHarness::Heard(), 1 << (order[1].digitValue() - 1));  // slot 2's new file

    dlg.m_chkBlindTest.click();
    QCOMPARE(h.Marks(&CSlotLabel::m_bHiddenMark), 0);
    QVERIFY(dlg.m_chkSpectrum.isEnabled());
    // Switching the test off does not move the files back; slot 1 shows the name of the file it
    // was given.
    QCOMPARE(dlg.m_label1.m_strNameText, names[order[0].digitValue() - 1]);
}

void ControllerTest::blindTestStopsFromEveryState_data() {
    AddStateRows();
}

// Switching on stops and rebuilds whatever the state and whatever was
// drawn; from paused the output is released, so the next Play is heard.
void ControllerTest::blindTestStopsFromEveryState() {
    QFETCH(int, state);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    EnterState(dlg, state);
    const HSTREAM stream1 = dlg.m_hStream1;
    // A counter of 0 keeps the files in place, so the changed handle below shows that the streams
    // are rebuilt even when the order stays the same.
    dlg.m_liNow = 0;
    dlg.m_chkBlindTest.click();
    QCOMPARE(StateOf(dlg), int(kStopped));
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
    QVERIFY(dlg.m_hStream1 != stream1);
    dlg.OnPlay();
    QCOMPARE(DialogHarness::Heard(), kSlot1);
}

void ControllerTest::revealingKeepsPlaybackAndArrangement() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    // 10 leaves remainder 4 and gives the order "312", which puts three.wav in slot 1.
    dlg.m_liNow = 10;
    dlg.m_chkBlindTest.click();
    dlg.OnPlay();
    const HSTREAM stream1 = dlg.m_hStream1;
    dlg.m_chkBlindTest.click();
    QCOMPARE(StateOf(dlg), int(kPlaying));
    QCOMPARE(dlg.m_hStream1, stream1);
    QCOMPARE(Name(dlg.m_fileInfo1), std::string("three.wav"));
    // Slot 1 is still the active one, but its file carries tone 3.
    QCOMPARE(DialogHarness::Heard(), kSlot3);
}

void ControllerTest::fileLoadedDuringBlindTestStaysHidden() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1), h.Wave("two.wav", 2)}));
    // With two files an even counter leaves them in place, so only slot 3 changes in this test.
    dlg.m_liNow = 0;
    dlg.m_chkBlindTest.click();
    QVERIFY(dlg.LoadFile(3, h.Wave("three.wav", 3)));
    // The new label must be hidden from the start, or the name would give the file away. The
    // record itself still holds the real name.
    QVERIFY(dlg.m_label3.m_bHiddenMark);
    QCOMPARE(Name(dlg.m_fileInfo3), std::string("three.wav"));
}

QTEST_MAIN(ControllerTest)
#include "ControllerTest.moc"
