// The main window's shell: start-up state and failures, the timer, keys and
// their guards, the About box, the file dialog, start-up files and shutdown.
#include "app/CompareApp.h"
#include "tests/app/DialogHarness.h"
#include "zel/Version.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <sstream>

using zel::test::DialogHarness;
using zel::test::TestCounter;
using zel::test::TestPlatform;

namespace {

// The limits TestCaps hands out. They outlive a test, so a test that uses TestCaps has to set them
// before it builds its window.
zel::platform::TimerCaps g_caps{1, 1000000};
uint32_t TestCaps(zel::platform::TimerCaps* caps) {
    *caps = g_caps;
    return 0;
}
// A result other than 0 means failure; the limits are left unwritten.
uint32_t FailingCaps(zel::platform::TimerCaps*) { return 1; }
// A frequency of 0 stands for a machine without a high resolution counter.
int64_t NoCounter() { return 0; }
// The window reads this through a function pointer, so a test can change the output state while
// the window lives. It also outlives a test and has to be set anew before use.
uint32_t g_outputState = BASS_OUTPUT_RENDER;
uint32_t TestOutputState() { return g_outputState; }

// Runs the program with args and the environment changed by `change` until it
// ends, or kills it after `deadlineMs`.
struct Run {
    int exitCode = -1;
    bool ended = false;
    QByteArray out, err;
};
Run RunZel(const QStringList& args, const std::function<void(QProcessEnvironment&)>& change = {},
           int deadlineMs = 10000) {
    // The child starts from a copy of the test's own environment, so whatever `change` leaves
    // alone is inherited, including the platform the tests run on.
    QProcess zel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Calling an empty std::function throws, and empty is the default here.
    if (change)
        change(env);
    zel.setProcessEnvironment(env);
    zel.start(QStringLiteral(ZEL_BINARY), args);
    Run run;
    run.ended = zel.waitForFinished(deadlineMs);
    if (!run.ended) {
        zel.kill();
        // The second wait lets the kill take effect, so the exit status and output read below are
        // final.
        zel.waitForFinished();
    }
    // An exit code means something only after a normal end. A killed or crashed program gives -1,
    // which no check can mistake for the codes 0 and 2 the tests expect.
    run.exitCode = zel.exitStatus() == QProcess::NormalExit ? zel.exitCode() : -1;
    run.out = zel.readAllStandardOutput();
    run.err = zel.readAllStandardError();
    return run;
}

// The key goes to the focused control (the dialog when none has the focus).
void PressKey(CCompareDlg& dlg, Qt::Key key, QWidget* focus = nullptr) {
    dlg.activateWindow();
    // The focus and the key reach a control only in an active window. When this check fails it
    // returns from the helper alone: the test is marked as failed, but its remaining lines still
    // run.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    if (focus)
        focus->setFocus();
    QTest::keyClick(focus ? focus : &dlg, key);
}

// Lets the event loop wait for ms, as it does between a user's commands.
void RunEventLoopFor(int ms) {
    // exec() blocks while no event is pending, whereas QTest::qWait polls.
    // timerRunsOnlyWhilePlaying depends on that difference, so the two cannot be exchanged there.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Each test builds its own window or starts the program as a process, so no window state passes
// from one to the next. A slot whose name ends in _data fills the table for the slot of the same
// name, which QTest then runs once for each row.
class CompareDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpState();
    void startUpFailures_data();
    void startUpFailures();
    void timerResolution_data();
    void timerResolution();
    void keysWorkWhileTheirButtonsAreDisabled();
    void toggleKeysHonourTheirBoxes();
    void systemCommandsOpenTheAboutBox_data();
    void systemCommandsOpenTheAboutBox();
    void aboutBox();
    void fileDialogFilters();
    void mainWindowWorksWhileTheFileDialogIsOpen();
    void startUpFiles();
    void moreThanThreeFilesAreRefused();
    void helpAndVersionPrintAndEnd();
    void withoutADisplayTheProgramPointsToInfo_data();
    void withoutADisplayTheProgramPointsToInfo();
    void outputLineFollowsTheOutputState();
    void silentOutputIsReportedByTheProgram();
    void timerRunsOnlyWhilePlaying();
    void withoutTheAnalyserTheTimerWaitsForTheTimeline();
    void shutdownStopsTheTickAndClosesTheSources();
    void escapeEndsAndEnterOnAButtonClicksIt();
};

void CompareDlgTest::startUpState() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ZEL v") + QString::fromUtf8(zel::kVersion));
    QCOMPARE(dlg.size(), QSize(528, 406));
    QCOMPARE(dlg.m_spectrum.geometry(), QRect(10, 11, 506, 162));
    QCOMPARE(dlg.m_timeline.geometry(), QRect(10, 183, 506, 45));  // under the analyser
    QCOMPARE(dlg.m_label2.geometry(), QRect(10, 312, 435, 29));
    QCOMPARE(dlg.m_btnBrowse3.geometry(), QRect(456, 351, 61, 29));
    QCOMPARE(dlg.m_outputLine.geometry(), QRect(10, 385, 507, 14));  // under the slots
    QVERIFY(dlg.m_outputLine.text().isEmpty());
    QVERIFY(!dlg.windowIcon().isNull());

    QCOMPARE(dlg.m_label1.m_crBack, 0x008080FFu);
    QCOMPARE(dlg.m_label2.m_crBack, 0x0080E080u);
    QCOMPARE(dlg.m_label3.m_crBack, 0x00FF8080u);
    // Marks returns one bit for each label, slot 1 in the lowest, so 1 means that slot 1 alone is
    // marked active.
    QCOMPARE(h.Marks(&CSlotLabel::m_bActiveMark), 1);
    QCOMPARE(dlg.m_label3.m_nSlot, uint8_t{3});
    QVERIFY(dlg.m_label1.m_strNameText.empty());

    QVERIFY(dlg.m_btnBrowse1.isEnabled());
    // Browse opens up slot by slot: these controls wait until the slots before them hold files.
    // ControllerTest's loadingEnablesTheNextControls follows the order in which they come on.
    for (QWidget* w : std::initializer_list<QWidget*>{&dlg.m_btnBrowse2, &dlg.m_btnBrowse3,
                                                      &dlg.m_btnPlay, &dlg.m_btnStop,
                                                      &dlg.m_chkBlindTest})
        QVERIFY2(!w->isEnabled(), w->metaObject()->className());
    QVERIFY(dlg.m_chkSpectrum.isEnabled() && dlg.m_chkSpectrum.isChecked());
    QVERIFY(!dlg.m_chkBlindTest.isChecked());
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
    QCOMPARE(dlg.m_nActiveSlot, 1);
    QVERIFY(!dlg.m_bStarted && !dlg.m_bPaused && dlg.m_bTickEnabled);
    QCOMPARE(dlg.m_spectrum.Width() * dlg.m_spectrum.Height() > 0, true);
    // The tick's threshold is counted in units of this frequency, so the window must have taken it
    // from the platform's counter, not from the real one.
    QCOMPARE(dlg.m_liFrequency, TestCounter::kFrequency);
    QVERIFY(zel::test::StartupFailures().empty());
}

void CompareDlgTest::startUpFailures_data() {
    QTest::addColumn<bool>("noCounter");
    QTest::addColumn<QString>("message");
    QTest::newRow("counter") << true << QStringLiteral("High resolution counter not detected");
    QTest::newRow("timer") << false << QStringLiteral("Could not initialize timer");
}

void CompareDlgTest::startUpFailures() {
    QFETCH(bool, noCounter);
    QFETCH(QString, message);
    CompareDlgPlatform platform = TestPlatform();
    // One hook is broken in each row while the other keeps working, so the single message expected
    // below belongs to that hook.
    if (noCounter)
        platform.pCounterFrequency = &NoCounter;
    else
        platform.pTimerCaps = &FailingCaps;
    DialogHarness h(platform);
    QCOMPARE(zel::test::StartupFailures().size(), size_t{1});
    QCOMPARE(QString::fromStdString(zel::test::StartupFailures().front()), message);
    // A failed start must leave the window hidden as well as report its message.
    QVERIFY(!h.dlg->isVisible());
}

// The wanted resolution is 5, held within the device's range: 5 fits in 1 to 100, a minimum of 10
// raises it to 10, and a maximum of 3 lowers it to 3.
void CompareDlgTest::timerResolution_data() {
    QTest::addColumn<uint>("minPeriod");
    QTest::addColumn<uint>("maxPeriod");
    QTest::addColumn<uint>("resolution");
    QTest::newRow("min 1, max 100") << 1u << 100u << 5u;
    QTest::newRow("min 10, max 100") << 10u << 100u << 10u;
    QTest::newRow("min 1, max 3") << 1u << 3u << 3u;
}

void CompareDlgTest::timerResolution() {
    QFETCH(uint, minPeriod);
    QFETCH(uint, maxPeriod);
    QFETCH(uint, resolution);
    // The limits must be in place before the harness builds the window, because the resolution is
    // settled at start-up.
    g_caps = {minPeriod, maxPeriod};
    CompareDlgPlatform platform = TestPlatform();
    platform.pTimerCaps = &TestCaps;
    DialogHarness h(platform);
    QCOMPARE(h.dlg->m_nTimerResolution, uint32_t{resolution});
}

// F5 and F6 run although Play and Stop are disabled.
void CompareDlgTest::keysWorkWhileTheirButtonsAreDisabled() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    // No file is loaded. The state is checked straight after the key, since the next working tick
    // would find no stream and stop playback again.
    PressKey(dlg, Qt::Key_F5);
    QVERIFY(dlg.m_bStarted && !dlg.m_bPaused);
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Pause"));
    PressKey(dlg, Qt::Key_F6);
    QVERIFY(!dlg.m_bStarted);
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Play"));
}

// Unlike F5 and F6, the keys F11 and F12 do nothing while their boxes are disabled. The blind test
// needs files in two slots, and while it is on it disables the analyser's box, which is why the
// third F12 changes neither the box nor the view.
void CompareDlgTest::toggleKeysHonourTheirBoxes() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    PressKey(dlg, Qt::Key_F11);  // the box is disabled until slot 2 holds a file
    QVERIFY(!dlg.m_chkBlindTest.isChecked() && !dlg.m_label1.m_bHiddenMark);

    PressKey(dlg, Qt::Key_F12);
    QVERIFY(!dlg.m_chkSpectrum.isChecked());
    QCOMPARE(dlg.m_spectrum.m_bEnabled, 0);
    PressKey(dlg, Qt::Key_F12);
    QVERIFY(dlg.m_chkSpectrum.isChecked());
    QCOMPARE(dlg.m_spectrum.m_bEnabled, 1);

    QVERIFY(dlg.LoadFile(2, h.Wave("two.wav", 2)));
    dlg.m_liNow = 1;  // odd: the two files change places
    PressKey(dlg, Qt::Key_F11);
    QVERIFY(dlg.m_chkBlindTest.isChecked() && dlg.m_label1.m_bHiddenMark);
    QCOMPARE(dlg.m_fileInfo1.m_strName, std::string("two.wav"));
    PressKey(dlg, Qt::Key_F12);  // the blind test has disabled the box
    QVERIFY(dlg.m_chkSpectrum.isChecked());
    QCOMPARE(dlg.m_spectrum.m_bEnabled, 1);
    PressKey(dlg, Qt::Key_F11);
    QVERIFY(!dlg.m_chkBlindTest.isChecked() && !dlg.m_label1.m_bHiddenMark);
}

// The commands 16 to 31 differ only in their low four bits, which do not count, so they are all
// the About command. 15 and 32 lie just outside that range.
void CompareDlgTest::systemCommandsOpenTheAboutBox_data() {
    QTest::addColumn<uint>("command");
    QTest::addColumn<bool>("opens");
    QTest::newRow("16") << 16u << true;
    QTest::newRow("31") << 31u << true;
    QTest::newRow("15") << 15u << false;
    QTest::newRow("32") << 32u << false;
    QTest::newRow("close") << 0xF060u << false;
}

void CompareDlgTest::systemCommandsOpenTheAboutBox() {
    QFETCH(uint, command);
    QFETCH(bool, opens);
    DialogHarness h;
    QString title;
    // The timer is set before the command because an open box runs its own event loop and
    // OnSysCommand would not return until something closed it. The box's own loop then fires the
    // timer.
    QTimer::singleShot(0, [&title] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle();
            modal->close();
        }
    });
    h.dlg->OnSysCommand(command, 0);
    // When no box opens, nothing has run the timer yet. It must fire here, while the title it
    // refers to still exists, and it then finds no modal window and leaves the title empty.
    QCoreApplication::processEvents();
    QCOMPARE(title, opens ? QStringLiteral("About ZEL") : QString());
    // This holds for the close row too: passing 0xF060 to OnSysCommand does not end the window.
    QVERIFY(h.dlg->isVisible());
}

void CompareDlgTest::aboutBox() {
    DialogHarness h;
    // The window's own settings come first; the About item ends the menu.
    QList<QAction*> items = h.dlg->m_sysMenu.actions();
    QVERIFY(items.size() >= 2);
    // The checks count from the end of the menu, because how many items the window's own settings
    // add does not matter here.
    items = items.mid(items.size() - 2);
    QVERIFY(items[0]->isSeparator());
    QCOMPARE(items[1]->text(), QStringLiteral("&About ZEL..."));

    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        QWidget* about = QApplication::activeModalWidget();
        // A failure here leaves only the lambda. The list then stays empty, and the size check
        // below fails in the test itself.
        QVERIFY(about);
        texts << about->windowTitle();
        for (const QLabel* line : about->findChildren<QLabel*>())
            texts << line->text();
        // The click ends the box. Without it trigger() would stay in the box's event loop and the
        // test would hang.
        about->findChild<QPushButton*>()->click();
    });
    items[1]->trigger();
    // The window title plus the texts of three labels.
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts[0], QStringLiteral("About ZEL"));
    QCOMPARE(texts[1], QStringLiteral("ZEL Version ") + QString::fromUtf8(zel::kVersion));
    QVERIFY(texts[2].contains(QStringLiteral("ZEL developers")));
}

// The six filters show their texts; their patterns match without regard to
// case.
void CompareDlgTest::fileDialogFilters() {
    DialogHarness h;
    // Browse returns with the dialog still open, so the test can go on to inspect it.
    h.dlg->OnBrowse1();
    QFileDialog& files = *h.dlg->m_fileDialog;
    // The child widgets looked up below exist only in Qt's own dialog; a native one would have
    // neither the type box nor the list.
    QVERIFY(files.testOption(QFileDialog::DontUseNativeDialog));
    const QComboBox* types = files.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i)
        shown << types->itemText(i);
    QCOMPARE(shown, QStringList({QStringLiteral("All supported music files"),
                                 QStringLiteral("MPEG Audio files (*.mp2;*.mp3)"),
                                 QStringLiteral("Ogg Vorbis files (*.ogg)"),
                                 QStringLiteral("Windows PCM/ACM files (*.wav)"),
                                 QStringLiteral("FLAC, Opus, AAC, ALAC, WavPack files "
                                                "(*.flac;*.opus;*.m4a;*.mp4;*.wv)"),
                                 QStringLiteral("All files (*.*)")}));

    zel::test::TempDir dir;
    // The names mix upper and lower case to test the patterns. Two belong to no music filter, and
    // README has no dot, yet the last filter, "*.*", must still show it.
    for (const char* name : {"a.mp2", "B.MP3", "c.Ogg", "D.WAV", "e.txt", "README", "f.Flac", "G.OPUS",
                             "h.m4a", "i.mp4", "J.WV"})
        zel::test::WriteBytes(dir.file(name), {0});
    files.setDirectory(QString::fromStdString(dir.path()));
    const QListView* list = files.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(list);
    // Only rows under the list's root index are read, that is, the entries of the directory on
    // show. The sort is case-sensitive, so capitals come first: README stands before a.mp2 in the
    // last expected text.
    const auto shownFiles = [list] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            names << list->model()->index(row, 0, list->rootIndex()).data().toString();
        names.sort();
        return names.join(QLatin1Char(' '));
    };
    const char* expected[] = {
        "B.MP3 D.WAV G.OPUS J.WV a.mp2 c.Ogg f.Flac h.m4a i.mp4",
        "B.MP3 a.mp2",
        "c.Ogg",
        "D.WAV",
        "G.OPUS J.WV f.Flac h.m4a i.mp4",
        "B.MP3 D.WAV G.OPUS J.WV README a.mp2 c.Ogg e.txt f.Flac h.m4a i.mp4",
    };
    for (int filter = 0; filter < 6; ++filter) {
        files.selectNameFilter(files.nameFilters()[filter]);
        // Qt's file model reads the directory in the background and filters later than the call,
        // so the list is compared again until it matches or time runs out.
        QTRY_COMPARE(shownFiles(), QString::fromUtf8(expected[filter]));
    }
}

// Keys, switching and playback go on while the file dialog is open, and the
// path chosen in it goes to the slot of the latest Browse.
void CompareDlgTest::mainWindowWorksWhileTheFileDialogIsOpen() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1), h.Wave("two.wav", 2)}));
    dlg.OnBrowse3();
    QVERIFY(dlg.m_fileDialog->isVisible());
    // A modal dialog would keep the key and the click below from reaching the main window.
    QVERIFY(!dlg.m_fileDialog->isModal());
    PressKey(dlg, Qt::Key_F5);
    QTest::mouseClick(&dlg.m_label2, Qt::LeftButton);
    QVERIFY(dlg.m_bStarted);
    QCOMPARE(dlg.m_nActiveSlot, 2);
    // Heard gives a bit for each tone: tone 2 is the value 2, and tone 3 would be 4.
    QCOMPARE(DialogHarness::Heard(), 2);

    dlg.OnBrowse2();  // the open dialog now chooses for slot 2
    dlg.m_fileDialog->selectFile(QString::fromStdString(h.Wave("three.wav", 3)));
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog&>(*dlg.m_fileDialog).accept();
    QCOMPARE(dlg.m_fileInfo2.m_strName, std::string("three.wav"));
    // Loading a recognised file stops playback, even when it was chosen in a dialog that opened
    // before Play.
    QVERIFY(!dlg.m_bStarted);
    // Slot 3, for which the dialog was first opened, must stay empty.
    QCOMPARE(dlg.m_fileInfo3.GetType(), int32_t{kTypeNone});
}

// A refused file is named, on one line, with the reason, and the files after
// it fill the slots in order from slot 1.
void CompareDlgTest::startUpFiles() {
    DialogHarness h;
    std::ostringstream err;
    // The name holds a real line break. The message has to show it as a backslash and an n, or one
    // refusal would spread over two lines.
    const std::string refused = h.NotAudio("notes\n.txt");
    const std::string missing = h.dir.file("missing.wav");
    // The result counts the files loaded, not those given: one of three. The refused first file
    // uses up no slot, so one.wav lands in slot 1.
    QCOMPARE(LoadStartFiles(*h.dlg, {refused, h.Wave("one.wav", 1), missing}, err), 1);
    QCOMPARE(h.dlg->m_fileInfo1.m_strName, std::string("one.wav"));
    QCOMPARE(h.dlg->m_fileInfo2.GetType(), int32_t{kTypeNone});
    QCOMPARE(QString::fromStdString(err.str()),
             QString::fromStdString("zel: " + h.dir.path() + "/notes\\n.txt: not a supported "
                                    "audio file\n" + "zel: " + missing + ": no such file\n"));

    DialogHarness full;
    std::ostringstream none;
    QCOMPARE(LoadStartFiles(*full.dlg, {full.Wave("a.wav", 1), full.Ogg("b.ogg", 2, 2),
                                        full.Mp3("c.mp3", 3)}, none), 3);
    QCOMPARE(full.dlg->m_fileInfo3.m_strName, std::string("c.mp3"));
    // Files that load are not reported.
    QVERIFY(none.str().empty());
}

void CompareDlgTest::moreThanThreeFilesAreRefused() {
    QProcess zel;
    // The test creates none of these files, and the message still has to be about their number
    // rather than about a missing file.
    zel.start(QStringLiteral(ZEL_BINARY), {QStringLiteral("a"), QStringLiteral("b"),
                                           QStringLiteral("c"), QStringLiteral("d")});
    QVERIFY(zel.waitForFinished(10000));
    QCOMPARE(zel.exitCode(), 2);
    QVERIFY(zel.readAllStandardError().contains("at most three files"));
}

void CompareDlgTest::helpAndVersionPrintAndEnd() {
    // Help and version go to the standard output with exit code 0, while refusals go to the error
    // output with code 2.
    const Run help = RunZel({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: zel [FILE [FILE [FILE]]]\n"));
    QVERIFY(help.out.contains("--info FILE"));
    const Run version = RunZel({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("zel ") + zel::kVersion + "\n");
}

void CompareDlgTest::withoutADisplayTheProgramPointsToInfo_data() {
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; empty: unset
    QTest::newRow("default platform") << QString();
    QTest::newRow("xcb") << QStringLiteral("xcb");
    QTest::newRow("wayland, then xcb") << QStringLiteral("wayland;xcb");
}

void CompareDlgTest::withoutADisplayTheProgramPointsToInfo() {
    QFETCH(QString, platform);
    // All three variables are removed first, because the test itself may run with a platform such
    // as offscreen set, and an inherited value would let the program open its window.
    const Run run = RunZel({}, [&platform](QProcessEnvironment& env) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    });
    // A program that opened its window instead would be killed at the deadline and give -1.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.startsWith("zel: no display"));
    QVERIFY(run.err.contains("zel --info FILE"));
}

// The line shows while the output is silent; each turn to silence and the
// way back are reported once.
void CompareDlgTest::outputLineFollowsTheOutputState() {
    // Declared before the harness, so that it is destroyed after the window that writes to it.
    std::ostringstream messages;
    CompareDlgPlatform platform = TestPlatform();
    platform.pOutputState = &TestOutputState;
    platform.pMessages = &messages;
    g_outputState = BASS_OUTPUT_RENDER;
    DialogHarness h(platform);
    CCompareDlg& dlg = *h.dlg;
    // The messages column holds the whole text written so far, not just the new part. The first
    // row expects nothing, since a start in the render state is no change; the last expects three
    // lines.
    const struct {
        uint32_t state;
        const char* line;
        const char* messages;
    } steps[] = {
        {BASS_OUTPUT_RENDER, "", ""},
        {BASS_OUTPUT_SILENT, "No sound output: playing silently",
         "zel: No sound output: playing silently\n"},
        {BASS_OUTPUT_SILENT, "No sound output: playing silently",
         "zel: No sound output: playing silently\n"},
        {BASS_OUTPUT_HEARD, "",
         "zel: No sound output: playing silently\n"
         "zel: Sound output: playing on the sound device again\n"},
        {BASS_OUTPUT_SILENT, "No sound output: playing silently",
         "zel: No sound output: playing silently\n"
         "zel: Sound output: playing on the sound device again\n"
         "zel: No sound output: playing silently\n"},
    };
    for (const auto& step : steps) {
        // The window asks for the state from its event loop, which QTRY_COMPARE keeps running. The
        // repeated silent row can pass before the state is read again, but a second report would
        // still show up in the next row's full text.
        g_outputState = step.state;
        QTRY_COMPARE(dlg.m_outputLine.text(), QString::fromUtf8(step.line));
        QTRY_COMPARE(QString::fromStdString(messages.str()), QString::fromUtf8(step.messages));
    }
    // The steps end in silence, so the line is on show here.
    QVERIFY(dlg.m_outputLine.isVisible());
}

// No audio driver SDL can open: the program plays on silently and says so.
void CompareDlgTest::silentOutputIsReportedByTheProgram() {
    QProcess zel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("no-such-driver"));
    zel.setProcessEnvironment(env);
    zel.start(QStringLiteral(ZEL_BINARY), {});
    QByteArray err;
    // Each read takes away what has arrived so far, and the message may come in pieces, so the
    // output is gathered before it is searched.
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += zel.readAllStandardError()).contains("zel: No sound output: playing silently\n"),
        10000);
    // The window would stay open by itself, so the test has to end the program.
    zel.kill();
    zel.waitForFinished();
}

// The tick timer runs while playback runs. Stopped or paused, it rests and
// nothing ticks by itself, and a tick runs whenever the event loop waits
// instead; Play sets the timer going again.
void CompareDlgTest::timerRunsOnlyWhilePlaying() {
    CompareDlgPlatform platform = TestPlatform();
    platform.bTickTimer = true;
    DialogHarness h(platform);
    CCompareDlg& dlg = *h.dlg;
    // The timer is already active right after start-up and comes to rest only later, hence the
    // wait below.
    QVERIFY(dlg.m_tickTimer.isActive());
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.m_tickTimer.isActive(), 2000);
    // Even a tick that is too early to work reads the counter, so an unchanged number of reads
    // proves that no tick ran.
    int reads = TestCounter::reads;
    QTest::qWait(200);  // handles events without waiting for them
    QCOMPARE(TestCounter::reads, reads);
    // Seven counts are far too few for a working tick, but every tick stores the time it read, so
    // m_liNow shows that one ran while the loop waited.
    TestCounter::now += 7;
    RunEventLoopFor(50);
    QCOMPARE(dlg.m_liNow, TestCounter::now);

    dlg.OnPlay();
    RunEventLoopFor(50);
    QVERIFY(dlg.m_tickTimer.isActive());
    reads = TestCounter::reads;
    QTRY_VERIFY_WITH_TIMEOUT(TestCounter::reads >= reads + 4, 2000);
    // Ticks must run on the window's own thread, since they touch its widgets.
    QCOMPARE(TestCounter::readerThread, std::this_thread::get_id());

    // A second Play pauses.
    dlg.OnPlay();
    RunEventLoopFor(50);
    QVERIFY(!dlg.m_tickTimer.isActive());
}

// Without the analyser a tick can change only the timeline, so the timer
// waits until the timeline would change: for a minute-long file the
// readout's next tenth, never sooner than the analyser's period nor later
// than 100 ms. Turning the analyser on brings its period back at once.
void CompareDlgTest::withoutTheAnalyserTheTimerWaitsForTheTimeline() {
    CompareDlgPlatform platform = TestPlatform();
    platform.bTickTimer = true;
    DialogHarness h(platform);
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1, 60)}));
    dlg.OnPlay();
    RunEventLoopFor(50);
    QCOMPARE(dlg.m_tickTimer.interval(), 20);

    dlg.OnToggleSpectrum();
    int longest = 0;
    // Sixty turns of 5 ms cover about 300 ms, or some three tenths on the readout, so at least one
    // longer wait should be seen.
    for (int i = 0; i < 60; ++i) {
        RunEventLoopFor(5);
        QVERIFY(dlg.m_tickTimer.isActive());
        QVERIFY(dlg.m_tickTimer.interval() >= 20 && dlg.m_tickTimer.interval() <= 100);
        longest = std::max(longest, dlg.m_tickTimer.interval());
    }
    QVERIFY(longest > 20);

    dlg.OnToggleSpectrum();
    // No event loop runs between the toggle and this check, so the toggle itself has to set the
    // period.
    QCOMPARE(dlg.m_tickTimer.interval(), 20);
}

// Closing while playing: no tick runs afterwards; the Ogg Vorbis sources
// are closed and the output library is gone.
void CompareDlgTest::shutdownStopsTheTickAndClosesTheSources() {
    CompareDlgPlatform platform = TestPlatform();
    platform.bTickTimer = true;
    DialogHarness h(platform);
    CCompareDlg& dlg = *h.dlg;
    // Slot 2 holds a wave file, so only the sources of slots 1 and 3 are open.
    QVERIFY(h.LoadSlots({h.Ogg("one.ogg", 1, 2), h.Wave("two.wav", 2), h.Ogg("three.ogg", 3, 1)}));
    dlg.OnPlay();
    // The handle is copied now because the window may give up its own while it shuts down.
    const HSTREAM stream1 = dlg.m_hStream1;
    QVERIFY(dlg.m_oggSource1.m_bOpen && dlg.m_oggSource3.m_bOpen);
    RunEventLoopFor(50);
    QVERIFY(dlg.m_tickTimer.isActive());
    dlg.reject();
    // Counted after reject() returns, so reads made during the shutdown itself do not matter.
    const int reads = TestCounter::reads;
    RunEventLoopFor(100);
    QCOMPARE(TestCounter::reads, reads);
    QVERIFY(!dlg.m_bTickEnabled && !dlg.m_tickTimer.isActive());
    QVERIFY(!dlg.m_oggSource1.m_bOpen && !dlg.m_oggSource3.m_bOpen);
    QCOMPARE(BASS_ChannelIsActive(stream1), 0u);
}

void CompareDlgTest::escapeEndsAndEnterOnAButtonClicksIt() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    // Return on a focused push button clicks it and leaves the window open. A check box does not
    // take Return, so the second press goes to the dialog and ends it.
    PressKey(dlg, Qt::Key_Return, &dlg.m_btnPlay);
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.m_bStarted);
    PressKey(dlg, Qt::Key_Return, &dlg.m_chkSpectrum);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.m_bTickEnabled);

    // The first window has ended, so Escape needs a new one.
    DialogHarness other;
    PressKey(*other.dlg, Qt::Key_Escape);
    QVERIFY(!other.dlg->isVisible());
    QVERIFY(!other.dlg->m_bTickEnabled);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(CompareDlgTest)
#include "CompareDlgTest.moc"
