// The real program on a virtual X display, driven by its keys: seeks with
// Right, Shift+Right and Left with slot switches between them, then a loop
// set with [ and ], switched on with L and heard wrapping while the slots
// change inside it. Where in its recording each slot is heard is read from
// what SDL's disk audio driver captured.
#include "app/DialogUnits.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/TestDisplay.h"
#include "tests/e2e/WindowImage.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRecordingFrames = 30 * kSignalRateHz;  // outlasts every seek ahead
constexpr int64_t kFramesPerSecond = kSignalRateHz;
// From a key press to its effect in the capture: the device buffer, the
// engine's ramp and the disk driver's own buffering; a seek also steps
// from the playhead the window last showed.
constexpr int64_t kKeyLatencyFrames = kSignalRateHz / 4;
// A stretch placed on its own: long enough to hold three gaps or more.
constexpr int64_t kPlacedFrames = kSignalRateHz * 6 / 10;
constexpr int64_t kPlacedEveryFrames = kSignalRateHz / 10;
// One slot playing one place matches its recording to better than this
// (the lossy ones too); a wrap or a switch inside the stretch leaves it
// below, placed by its larger part and so perhaps a frame or two off.
constexpr double kLeastCorrelation = 0.999;

const std::string kMainTitle = "^" + res::MainTitle() + "$";

// Keys pressed together (one xdotool call), the slot heard after them,
// how far they move what is heard, and how long to listen.
struct Step {
    const char* keys;
    int slot;
    int64_t seekFrames;
    double listenSeconds;
};

// Slot 1 plays, each seek is followed by a switch that must land at the
// same frame; [ only marks where the loop starts.
const Step kSeekSteps[] = {
    {"F5", 1, 0, 1.2},
    {"Right", 1, 2 * kFramesPerSecond, 1.2},
    {"F2", 2, 0, 1.2},
    {"shift+Right", 2, 10 * kFramesPerSecond, 1.2},
    {"F3", 3, 0, 1.2},
    {"Left", 3, -2 * kFramesPerSecond, 1.2},
    {"F1", 1, 0, 1.2},
    {"bracketleft", 1, 0, 1.5},
};
// ] ends the loop 1.5 s after [, L switches it on, Home goes to its start;
// then it wraps for a while in each slot.
const Step kLoopSteps[] = {
    {"bracketright l Home", 1, 0, 4.0},
    {"F2", 2, 0, 3.5},
    {"F3", 3, 0, 3.5},
};

struct Pressed {
    Step step;
    KeyPress press;
    int64_t untilFrame = 0;  // the next press
};

// One placed stretch of the capture.
struct Heard {
    int64_t firstFrame;
    int64_t offsetFrames;  // the capture frame of the recording's frame 0
};

struct Session {
    std::vector<Pressed> seeks;
    std::vector<Pressed> loop;
    QImage shot;  // the window while the loop plays, all three files loaded
    std::optional<int> exitCode;
};

void Play(Desktop& desktop, const std::string& capture, const Step& step, std::vector<Pressed>& into) {
    if (!into.empty()) into.back().untilFrame = CapturedFrames(capture);
    std::istringstream keys(step.keys);
    std::string key;
    keys >> key;
    KeyPress press = Press(desktop, capture, key);
    while (keys >> key) desktop.Key(key);
    press.after = CapturedFrames(capture);
    into.push_back({step, press});
    WaitForCapturedFrames(capture, int64_t(step.listenSeconds * kFramesPerSecond));
}

Session RunProgram(const std::string (&paths)[3], const std::string& display, const std::string& capture,
                   const std::string& configHome) {
    const Environment env = ProgramEnvironment(display, capture, configHome);
    Desktop desktop(env);
    ChildProcess zel({ZEL_BINARY, paths[0], paths[1], paths[2]}, env);
    const std::string mainWindow = desktop.WaitForWindow(kMainTitle);
    desktop.Focus(mainWindow);

    Session run;
    for (const Step& step : kSeekSteps) Play(desktop, capture, step, run.seeks);
    run.seeks.back().untilFrame = CapturedFrames(capture);
    for (const Step& step : kLoopSteps) Play(desktop, capture, step, run.loop);
    run.shot = GrabWindow(mainWindow);
    run.loop.back().untilFrame = CapturedFrames(capture);

    desktop.Key("Escape");
    run.exitCode = zel.WaitFor(10s);
    return run;
}

class Capture {
public:
    explicit Capture(const std::string& path)
        : m_samples(ReadCaptureLeft(path)), m_gaps(DistinctGapCentres(kRecordingFrames)), m_heard(HeardSegments(m_samples)) {
        for (int slot = 1; slot <= 3; ++slot) {
            m_recordings[slot - 1] = RecordingLeft(SlotSignal(slot, kRecordingFrames, m_gaps));
        }
    }

    // Where the step's slot is heard from its key's effect to the next
    // press, in overlapping stretches; those that fit no one place are left out.
    std::vector<Heard> After(const Pressed& pressed) const {
        const int64_t from = pressed.press.after + kKeyLatencyFrames;
        const int64_t until = std::min<int64_t>(pressed.untilFrame, m_samples.size());
        std::vector<Heard> heard;
        for (int64_t first = from; first + kPlacedFrames <= until; first += kPlacedEveryFrames) {
            const std::optional<Placement> placed = PlaceInRecording(
                m_samples, first, first + kPlacedFrames, m_recordings[pressed.step.slot - 1], m_gaps);
            if (placed && placed->correlation >= kLeastCorrelation) heard.push_back({first, placed->offsetFrames});
        }
        return heard;
    }

    // What was heard between the two capture frames.
    std::vector<HeardSegment> SlotsHeard(int64_t from, int64_t until) const {
        std::vector<HeardSegment> heard;
        for (const HeardSegment& segment : m_heard) {
            if (segment.lastFrame > from && segment.firstFrame < until) heard.push_back(segment);
        }
        return heard;
    }

    int64_t LongestQuiet(int64_t from, int64_t until) const { return LongestQuietFrames(m_samples, from, until); }

private:
    std::vector<float> m_samples;
    std::vector<int64_t> m_gaps;
    std::vector<HeardSegment> m_heard;
    std::vector<float> m_recordings[3];
};

// The offset at which a step's slot was heard; one for the whole step.
std::optional<int64_t> OneOffset(const std::vector<Heard>& heard) {
    if (heard.empty()) {
        ADD_FAILURE() << "no stretch placed in its recording";
        return std::nullopt;
    }
    for (const Heard& h : heard) {
        EXPECT_EQ(h.offsetFrames, heard.front().offsetFrames) << "heard elsewhere at capture frame " << h.firstFrame;
    }
    return heard.front().offsetFrames;
}

// A heard segment starts at the first 10 ms window that its tone dominates.
// When the part of that window before a switch is quiet (a gap of the
// recordings, a wrap's ramp), the window goes to the new slot whole, so the
// next key's slot can show up to one window before that key was pressed.
constexpr int64_t kHeardWindowFrames = kSignalRateHz / 100;

void CheckSlotHeard(const Capture& capture, const Pressed& pressed) {
    const int64_t from = pressed.press.after + kKeyLatencyFrames;
    for (const HeardSegment& segment : capture.SlotsHeard(from, pressed.untilFrame - kHeardWindowFrames)) {
        EXPECT_EQ(segment.slot, pressed.step.slot)
            << "heard from capture frame " << segment.firstFrame << " to " << segment.lastFrame
            << ", the key's effect expected by " << from << ", the next key pressed at " << pressed.untilFrame;
    }
}

// Each seek moves what is heard by its step, less the time the key took;
// each switch hears the new slot at the very frame the old one was at.
// Returns the offset of the last step.
std::optional<int64_t> CheckSeeks(const Capture& capture, const std::vector<Pressed>& seeks) {
    std::optional<int64_t> previous;
    for (const Pressed& pressed : seeks) {
        SCOPED_TRACE(pressed.step.keys);
        CheckSlotHeard(capture, pressed);
        const std::optional<int64_t> offset = OneOffset(capture.After(pressed));
        if (!offset) return std::nullopt;
        if (previous) {
            const int64_t moved = *previous - *offset;
            std::cout << pressed.step.keys << ": slot " << pressed.step.slot << " moved " << moved
                      << " frames (" << moved - pressed.step.seekFrames << " from the step)\n";
            if (pressed.step.seekFrames == 0) {
                EXPECT_EQ(moved, 0) << "frames between the slots";
            } else {
                EXPECT_NEAR(double(moved), double(pressed.step.seekFrames), double(kKeyLatencyFrames));
            }
        }
        previous = offset;
    }
    return previous;
}

// Every pass of the loop lies the same number of frames after the one
// before, whichever slot plays it, and stays between the points [ and ] set.
void CheckLoop(const Capture& capture, const std::vector<Pressed>& loop, const Pressed& loopStart,
               int64_t offsetAtStart) {
    std::vector<Heard> heard;
    for (const Pressed& pressed : loop) {
        SCOPED_TRACE(pressed.step.keys);
        CheckSlotHeard(capture, pressed);
        const std::vector<Heard> ofStep = capture.After(pressed);
        heard.insert(heard.end(), ofStep.begin(), ofStep.end());
        // A wrap's ramps and a gap of the recordings on either side of it
        // are all the quiet there may be.
        EXPECT_LE(capture.LongestQuiet(pressed.press.after + kKeyLatencyFrames, pressed.untilFrame),
                  2 * kGapFrames + kFramesPerSecond / 100);
    }
    std::vector<int64_t> passes;
    for (const Heard& h : heard) {
        if (passes.empty() || passes.back() != h.offsetFrames) passes.push_back(h.offsetFrames);
    }
    ASSERT_GE(passes.size(), 5u) << "too few wraps heard";
    const int64_t pressedLength = loop.front().press.before - loopStart.press.before;
    const int64_t length = passes[1] - passes[0];
    std::cout << "loop of " << length << " frames (" << length - pressedLength
              << " from the time between [ and ]), " << passes.size() - 1 << " wraps heard\n";
    EXPECT_NEAR(double(length), double(pressedLength), double(kKeyLatencyFrames));
    for (size_t i = 1; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i] - passes[i - 1], length) << "wrap " << i << " drifted";
    }
    const int64_t startFrame = loopStart.press.before - offsetAtStart;
    for (const Heard& h : heard) {
        const int64_t frame = h.firstFrame - h.offsetFrames;
        EXPECT_GE(frame, startFrame - kKeyLatencyFrames) << "before the loop at capture frame " << h.firstFrame;
        EXPECT_LE(frame + kPlacedFrames, startFrame + pressedLength + kKeyLatencyFrames)
            << "past the loop at capture frame " << h.firstFrame;
    }
}

TEST(SeekEndToEnd, SeeksAndLoopWrapsKeepEverySlotAtTheSameFrame) {
    test::TempDir dir;
    const std::string paths[3] = {dir.file("slot1.wav"), dir.file("slot2.mp3"), dir.file("slot3.ogg")};
    const std::vector<int64_t> gaps = DistinctGapCentres(kRecordingFrames);
    test::WriteWave16(paths[0], SlotSignal(1, kRecordingFrames, gaps), kSignalRateHz, kSignalChannels);
    test::WriteMp3(paths[1], SlotSignal(2, kRecordingFrames, gaps), kSignalRateHz, kSignalChannels, 192);
    test::WriteOgg(paths[2], SlotSignal(3, kRecordingFrames, gaps), kSignalRateHz, kSignalChannels, 0.6f);
    const std::string capture = dir.file("capture.raw");

    const TestDisplay display(1024, 768);

    const Session run = RunProgram(paths, display.name(), capture, dir.file("config"));
    EXPECT_TRUE(run.shot.save(ZEL_E2E_SCREENSHOT));
    EXPECT_EQ(run.exitCode, std::optional<int>(0)) << "zel did not end cleanly on Escape";

    const Capture heard(capture);
    const std::optional<int64_t> offsetAtLoopStart = CheckSeeks(heard, run.seeks);
    ASSERT_TRUE(offsetAtLoopStart);
    CheckLoop(heard, run.loop, run.seeks.back(), *offsetAtLoopStart);
}

}  // namespace
}  // namespace zel::e2e
