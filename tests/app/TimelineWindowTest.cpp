// Seeking and looping in the window, on the no-sound device: the timeline's
// keys and mouse, and where the mix is heard afterwards. Slot 1 plays a ramp
// whose every frame tells its own frame number.
#include "tests/app/DialogHarness.h"

#include <QTest>

#include <optional>

using zel::test::DialogHarness;
using zel::test::kRateHz;

namespace {

enum PlayState { kStopped, kPlaying, kPaused };

constexpr uint64_t kSecond = kRateHz;
constexpr double kFileSeconds = 40.0;
constexpr uint64_t kFileFrames = static_cast<uint64_t>(kFileSeconds * kRateHz);
// From a seek to the first frame heard in full at the new place: the
// block being mixed, the decoder's catching up and both 5 ms ramps.
constexpr uint32_t kSeekLatencyFrames = kRateHz / 20;
constexpr uint32_t kFineSpan = 32768;

// Left: the frame's place within its span of 32768; right: the span's
// number, in steps of 256.
std::vector<int16_t> Ramp(uint64_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (uint64_t f = 0; f < frames; ++f) {
        samples[2 * f] = static_cast<int16_t>(static_cast<int>(f % kFineSpan) - 16384);
        samples[2 * f + 1] = static_cast<int16_t>(static_cast<int>(f / kFineSpan) * 256 - 16384);
    }
    return samples;
}

int64_t Decode(const std::vector<float>& mix, size_t frame) {
    const long fine = std::lround(mix[2 * frame] * 32768.0) + 16384;
    const long span = std::lround((mix[2 * frame + 1] * 32768.0 + 16384) / 256.0);
    return static_cast<int64_t>(span) * kFineSpan + fine;
}

// The file frame heard at each mixed frame, where it is heard at full
// volume (its neighbours tell consecutive frames); none in ramps and silence.
std::vector<std::optional<int64_t>> HeardFrames(const std::vector<float>& mix) {
    const size_t frames = mix.size() / 2;
    std::vector<std::optional<int64_t>> heard(frames);
    for (size_t i = 1; i + 1 < frames; ++i) {
        const int64_t here = Decode(mix, i);
        if (Decode(mix, i - 1) == here - 1 && Decode(mix, i + 1) == here + 1)
            heard[i] = here;
    }
    return heard;
}

// The frame heard at the end of a render of kSeekLatencyFrames and
// 10 ms more, minus the frames rendered: where the seek put playback, as
// long as it took effect within the latency.
std::optional<int64_t> HeardAfterSeek() {
    const uint32_t frames = kSeekLatencyFrames + kRateHz / 100;
    const auto heard = HeardFrames(DialogHarness::Render(frames));
    if (!heard[frames - 2])
        return std::nullopt;
    return *heard[frames - 2] - (frames - 2);
}

struct Window {
    Window() {
        const std::string path = h.dir.file("ramp.wav");
        zel::test::WriteWave16(path, Ramp(kFileFrames), kRateHz, 2);
        ok = h.LoadSlots({path});
        h.Tick();
    }
    void Enter(int state) {
        if (state != kStopped)
            dlg().OnPlay();
        if (state == kPaused)
            dlg().OnPlay();
    }
    // Paused or stopped: play on, so that the mix shows where it was put.
    void Resume(int state) {
        if (state != kPlaying)
            dlg().OnPlay();
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = {}, QWidget* focus = nullptr) {
        dlg().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg()));
        if (focus)
            focus->setFocus();
        QTest::keyClick(focus ? focus : &dlg(), static_cast<Qt::Key>(key), modifiers);
    }
    int PixelOf(uint64_t frame) const {
        return zel::controls::TimelineScale(kFileFrames, h.dlg->m_timeline.width()).PixelAtFrame(frame);
    }
    uint64_t FrameAt(int x) const {
        return zel::controls::TimelineScale(kFileFrames, h.dlg->m_timeline.width()).FrameAtPixel(x);
    }
    CCompareDlg& dlg() const { return *h.dlg; }
    DialogHarness h;
    bool ok = false;
};

}  // namespace

class TimelineWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStripSitsUnderTheAnalyser() {
        Window w;
        QVERIFY(w.ok);
        const QRect analyser = w.dlg().m_spectrum.geometry();
        const QRect strip = w.dlg().m_timeline.geometry();
        QCOMPARE(strip.left(), analyser.left());
        QCOMPARE(strip.width(), analyser.width());
        QVERIFY(strip.top() > analyser.bottom());
        QVERIFY(strip.bottom() < w.dlg().m_btnPlay.geometry().top());
        QCOMPARE(w.dlg().m_timeline.lengthFrames(), kFileFrames);
        QCOMPARE(QString::fromStdString(w.dlg().m_timeline.readout()),
                 QStringLiteral("0:00.0 / 0:40.0"));
    }

    void keysSeekWhateverHasTheFocus_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<qulonglong>("from");
        QTest::addColumn<qulonglong>("to");
        QTest::addColumn<int>("focus");  // 0 the dialog, 1 Play, 2 Blind Test
        const struct {
            const char* name;
            int key;
            bool shift;
            uint64_t from, to;
        } steps[] = {
            {"right", Qt::Key_Right, false, 20 * kSecond, 22 * kSecond},
            {"left", Qt::Key_Left, false, 20 * kSecond, 18 * kSecond},
            {"shift-right", Qt::Key_Right, true, 20 * kSecond, 30 * kSecond},
            {"shift-left", Qt::Key_Left, true, 20 * kSecond, 10 * kSecond},
            {"left-at-start", Qt::Key_Left, false, kSecond, 0},
            {"home", Qt::Key_Home, false, 20 * kSecond, 0},
        };
        const char* const states[] = {"stopped", "playing", "paused"};
        for (int state : {kStopped, kPlaying, kPaused}) {
            for (const auto& step : steps) {
                for (int focus : {0, 1, 2})
                    QTest::addRow("%s-%s-focus%d", states[state], step.name, focus)
                        << state << step.key << step.shift << qulonglong(step.from)
                        << qulonglong(step.to) << focus;
            }
        }
    }

    // The key seeks, the focus stays where it was, and the mix is heard at
    // the new place (stopped and paused: once playback runs on).
    void keysSeekWhateverHasTheFocus() {
        QFETCH(int, state);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(qulonglong, from);
        QFETCH(qulonglong, to);
        QFETCH(int, focus);
        Window w;
        QVERIFY(w.ok);
        QWidget* const focusWidgets[] = {nullptr, &w.dlg().m_btnPlay, &w.dlg().m_chkBlindTest};
        w.dlg().m_chkBlindTest.setEnabled(true);
        w.Enter(state);
        w.dlg().SeekTo(from);
        w.Key(key, shift ? Qt::ShiftModifier : Qt::NoModifier, focusWidgets[focus]);
        if (focusWidgets[focus])
            QCOMPARE(w.dlg().focusWidget(), focusWidgets[focus]);
        QCOMPARE(w.dlg().m_timeline.position(), uint64_t{to});
        w.Resume(state);
        CheckHeardFrom(to);
    }

    // Holding Right down: every repeat counts, and playback is where they add up to.
    void keyRepeatAddsUp() {
        Window w;
        QVERIFY(w.ok);
        w.Enter(kPlaying);
        for (int i = 0; i < 8; ++i)
            w.Key(Qt::Key_Right);
        QCOMPARE(w.dlg().m_timeline.position(), 16 * kSecond);
        CheckHeardFrom(16 * kSecond);
    }

    void clickInTheStripSeeks() {
        Window w;
        QVERIFY(w.ok);
        w.Enter(kPlaying);
        const int x = w.dlg().m_timeline.width() * 3 / 4;
        QTest::mouseClick(&w.dlg().m_timeline, Qt::LeftButton, {}, QPoint(x, 10));
        const uint64_t target = w.FrameAt(x);
        QCOMPARE(w.dlg().m_timeline.position(), target);
        CheckHeardFrom(target);
        if (QTest::currentTestFailed())
            return;
        // The tick follows playback on.
        w.h.Tick();
        QVERIFY(w.dlg().m_timeline.position() > target);
    }

    // Stopped after a seek, Stop still rewinds: Play starts from the beginning.
    void stopRewindsAfterASeek() {
        Window w;
        QVERIFY(w.ok);
        w.Enter(kPlaying);
        w.dlg().SeekTo(12 * kSecond);
        w.Key(Qt::Key_F6);
        w.h.Tick();
        QCOMPARE(w.dlg().m_timeline.position(), uint64_t{0});
        w.dlg().OnPlay();
        CheckHeardFrom(0);
    }

    // Past the end is the end, which stops playback as the end does.
    void aSeekPastTheEndEnds() {
        Window w;
        QVERIFY(w.ok);
        w.Enter(kPlaying);
        w.dlg().SeekTo(kFileFrames + 10 * kSecond);
        QCOMPARE(w.dlg().m_timeline.position(), kFileFrames);
        DialogHarness::Render(kRateHz / 5);
        w.h.Tick();
        QCOMPARE(w.dlg().m_bStarted, 0);
    }

    // A drag loops its region: after every wrap the loop's start is heard,
    // and nothing outside the region; L switches it off and on, a double
    // click clears it.
    void aDragLoopsItsRegion() {
        Window w;
        QVERIFY(w.ok);
        w.Enter(kPlaying);
        const int left = w.PixelOf(10 * kSecond), right = w.PixelOf(11 * kSecond);
        QTest::mousePress(&w.dlg().m_timeline, Qt::LeftButton, {}, QPoint(left, 10));
        QTest::mouseMove(&w.dlg().m_timeline, QPoint(right, 10));
        QTest::mouseRelease(&w.dlg().m_timeline, Qt::LeftButton, {}, QPoint(right, 10));
        QVERIFY(w.dlg().m_bLoopOn);
        const uint64_t start = w.FrameAt(left), end = w.FrameAt(right);
        w.Key(Qt::Key_Home);
        CheckLoops(start, end);

        w.Key(Qt::Key_L);
        QVERIFY(!w.dlg().m_bLoopOn);
        w.dlg().SeekTo(end - kSecond / 10);
        const auto heard = HeardFrames(DialogHarness::Render(kRateHz / 2));
        const std::optional<int64_t> last = heard[heard.size() - 2];
        QVERIFY(last.has_value());
        QVERIFY(*last > static_cast<int64_t>(end));
        w.Key(Qt::Key_L);
        QVERIFY(w.dlg().m_bLoopOn);

        QTest::mouseDClick(&w.dlg().m_timeline, Qt::LeftButton, {}, QPoint(left, 10));
        QVERIFY(!w.dlg().m_bLoopOn);
        w.Key(Qt::Key_L);
        QVERIFY(!w.dlg().m_bLoopOn);  // no region to loop
    }

    // [ and ] set the points at the playhead without switching the loop on;
    // Home goes to the loop start only while it is on.
    void bracketsSetThePoints() {
        Window w;
        QVERIFY(w.ok);
        w.Enter(kPaused);
        w.dlg().SeekTo(5 * kSecond);
        w.Key(Qt::Key_BracketLeft);
        w.dlg().SeekTo(7 * kSecond);
        w.Key(Qt::Key_BracketRight);
        QVERIFY(!w.dlg().m_bLoopOn);
        w.Key(Qt::Key_Home);
        QCOMPARE(w.dlg().m_timeline.position(), uint64_t{0});
        w.Key(Qt::Key_L);
        QVERIFY(w.dlg().m_bLoopOn);
        w.Key(Qt::Key_Home);
        QCOMPARE(w.dlg().m_timeline.position(), 5 * kSecond);
        w.dlg().OnPlay();
        CheckLoops(5 * kSecond, 7 * kSecond);
    }

    // Shorter than 50 ms is refused and leaves the loop as it was.
    void aTooShortLoopIsRefused() {
        Window w;
        QVERIFY(w.ok);
        w.dlg().SetLoopRegion(kSecond, kSecond + kRateHz / 25);
        QVERIFY(!w.dlg().m_bLoopOn);
        w.dlg().SeekTo(kSecond);
        w.Key(Qt::Key_BracketLeft);
        w.dlg().SeekTo(kSecond + kRateHz / 25);
        w.Key(Qt::Key_BracketRight);
        w.Key(Qt::Key_L);
        QVERIFY(!w.dlg().m_bLoopOn);
    }

    // The overview arrives from the analysis; the blind test hides it.
    void theBlindTestHidesTheWaveform() {
        Window w;
        QVERIFY(w.ok);
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg().m_timeline.waveformShown(), 20000);
        w.dlg().m_chkBlindTest.setEnabled(true);
        w.Key(Qt::Key_F11);
        QVERIFY(!w.dlg().m_timeline.waveformShown());
        w.Key(Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg().m_timeline.waveformShown(), 20000);
    }

private:
    // Playback was put at the frame: heard from there on within the seek's latency.
    static void CheckHeardFrom(uint64_t frame) {
        const std::optional<int64_t> heard = HeardAfterSeek();
        QVERIFY(heard.has_value());
        QVERIFY2(*heard >= static_cast<int64_t>(frame) &&
                     *heard <= static_cast<int64_t>(frame + kSeekLatencyFrames),
                 qPrintable(QStringLiteral("heard from %1, sought %2").arg(*heard).arg(frame)));
    }

    // Three wraps of the loop: every frame heard in full lies in the region,
    // and after each wrap playback resumes at its start.
    static void CheckLoops(uint64_t start, uint64_t end) {
        const auto length = static_cast<uint32_t>(end - start);
        const auto heard = HeardFrames(DialogHarness::Render(3 * length + kSeekLatencyFrames));
        std::optional<int64_t> previous;
        int wraps = 0;
        for (size_t i = kSeekLatencyFrames; i < heard.size(); ++i) {
            if (!heard[i])
                continue;
            QVERIFY2(*heard[i] >= static_cast<int64_t>(start) && *heard[i] < static_cast<int64_t>(end),
                     qPrintable(QStringLiteral("frame %1 heard outside the loop").arg(*heard[i])));
            if (previous && *heard[i] < *previous) {
                ++wraps;
                // Only the fade-in may hide the first frames after the wrap.
                QVERIFY(*heard[i] - static_cast<int64_t>(start) <= kRateHz / 100);
            }
            previous = heard[i];
        }
        QVERIFY(wraps >= 2);
    }
};

QTEST_MAIN(TimelineWindowTest)
#include "TimelineWindowTest.moc"
