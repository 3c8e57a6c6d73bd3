// The real program on a real PulseAudio server of the test's own, heard
// through the sink's monitor: sound from the first F5 on every start,
// playback that survives the server being killed, frozen, suspended or
// absent, and never holds up the window or the exit, the Output Device menu
// moving the sound to another sink, and a resume after a pause heard at once.
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/WaitUntil.h"
#include "tests/soundserver/Program.h"
#include "tests/soundserver/Recorder.h"
#include "tests/soundserver/SoundServer.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

namespace zel::soundserver {
namespace {

using namespace std::chrono_literals;
using e2e::HeardSegment;
using e2e::KeyPress;

constexpr uint32_t kRecordingFrames = 60 * e2e::kSignalRateHz;  // outlasts every test
constexpr int64_t kFramesPerSecond = e2e::kSignalRateHz;
// From a key press to its effect in the capture: the device buffer, the
// engine's click-free ramp and the server's own latency.
constexpr int64_t kKeyLatencyFrames = kFramesPerSecond / 4;
// A resume after a pause has no stream to set up: a resume that comes later
// than this waited for the silence queued during the pause to play.
constexpr int64_t kResumeLatencyFrames = kFramesPerSecond / 8;
// The recordings' own gaps last 20 ms: a longer quiet stretch is a drop-out.
constexpr int64_t kLongestGapFrames = kFramesPerSecond * 30 / 1000;
// The program notices a silent output within a few seconds and retries the
// device every few seconds; these deadlines leave room for both.
constexpr auto kMessageDeadline = 15s;
constexpr auto kSoundBackDeadline = 20s;
// Quitting must not wait for a server that does not answer.
constexpr auto kQuitDeadline = 3s;
// Moving to another output skips what the silent clock mixes while the one
// closes and the other opens: a few device blocks of the recording.
constexpr int64_t kMoveSkipFrames = 8 * 512;

// One slot expected in the capture, from its key press when there was one.
struct Expected {
    int slot;
    std::optional<KeyPress> press;
};

// The expected slots were heard in turn, each from its key press on, with
// no drop-out until endFrame and every gap where the recordings put it.
void CheckHeard(const std::vector<float>& samples, const std::vector<Expected>& expected, int64_t endFrame,
                int64_t keyLatencyFrames = kKeyLatencyFrames) {
    const std::vector<HeardSegment> heard = e2e::HeardSegments(samples);
    ASSERT_EQ(heard.size(), expected.size()) << "slots heard in the wrong number of stretches";
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(expected[i].slot));
        EXPECT_EQ(heard[i].slot, expected[i].slot);
        if (const std::optional<KeyPress>& press = expected[i].press) {
            EXPECT_GE(heard[i].firstFrame, press->before - kFramesPerSecond / 100);
            EXPECT_LE(heard[i].firstFrame, press->after + keyLatencyFrames)
                << "heard " << (heard[i].firstFrame - press->before) * 1000 / kFramesPerSecond
                << " ms after its key";
        }
    }
    const int64_t firstSound = heard.front().firstFrame;
    EXPECT_LE(e2e::LongestQuietFrames(samples, firstSound, endFrame), kLongestGapFrames)
        << "a drop-out after the sound began";

    const std::vector<int64_t> found = e2e::FoundGapCentres(samples);
    const std::vector<int64_t> planned = e2e::GapCentres(kRecordingFrames);
    for (const HeardSegment& segment : heard) {
        EXPECT_GE(std::count_if(found.begin(), found.end(),
                                [&](int64_t c) { return c > segment.firstFrame && c < segment.lastFrame; }),
                  3)
            << "too few gaps heard in slot " << segment.slot;
    }
    const int64_t offset = e2e::InStepOffset(found, planned, e2e::kInStepToleranceFrames);
    for (const std::string& fault : e2e::GapsOutOfStep(found, offset, planned, e2e::kInStepToleranceFrames)) {
        ADD_FAILURE() << fault;
    }
}

// The program says that it plays silently, on standard error and in its window.
void ExpectSilentMessage(Program& program) {
    EXPECT_TRUE(program.WaitForStderr(kSilentMessage, kMessageDeadline)) << program.Stderr();
    EXPECT_TRUE(program.WaitForOutputLine(true, 5s)) << "no output line in the window";
}

// The recording's frame that a capture frame played: the capture's own
// offset, found from the recording's gaps, taken off. The gaps' spacing
// repeats every 2.6 s, so a capture of a few seconds tells the frame only
// up to a multiple of that.
int64_t RecordingFrame(const std::vector<float>& samples, int64_t captureFrame) {
    const std::vector<int64_t> found = e2e::FoundGapCentres(samples);
    return captureFrame - e2e::InStepOffset(found, e2e::GapCentres(kRecordingFrames), e2e::kInStepToleranceFrames);
}

// The distance between two such frames, nearest to 0.
int64_t RecordingDistance(int64_t from, int64_t to) {
    constexpr int64_t kRepeatFrames = 13 * kFramesPerSecond / 5;
    return ((to - from) % kRepeatFrames + kRepeatFrames + kRepeatFrames / 2) % kRepeatFrames - kRepeatFrames / 2;
}

// Waits until the capture holds sound; false at the deadline.
bool WaitForSound(const Recorder& recorder, std::chrono::milliseconds timeout) {
    return e2e::WaitUntil([&] { return e2e::FirstSoundFrame(recorder.Left()) >= 0; }, timeout);
}

class SoundServerTest : public ::testing::Test {
protected:
    // One display for the suite, which this process reads through Qt too.
    static void SetUpTestSuite() {
        s_display = new e2e::VirtualDisplay(1024, 768);
        qputenv("DISPLAY", s_display->name().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "soundserver_test";
        static char* argv[] = {name, nullptr};
        s_app = new QGuiApplication(argc, argv);
        s_recordings = new test::TempDir;
        for (int slot = 1; slot <= 3; ++slot) {
            s_files.push_back(s_recordings->file("slot" + std::to_string(slot) + ".wav"));
            test::WriteWave16(s_files.back(), e2e::SlotSignal(slot, kRecordingFrames), e2e::kSignalRateHz,
                              e2e::kSignalChannels);
        }
    }
    static void TearDownTestSuite() {
        s_files.clear();
        delete s_recordings;
        delete s_app;
        delete s_display;
    }

    // The program with the three recordings, its window shown.
    std::unique_ptr<Program> StartProgram(const std::string& name) {
        auto program = std::make_unique<Program>(m_server.ClientEnvironment(), s_display->name(), s_files,
                                                 m_dir.file(name + ".stderr"));
        program->WaitForWindow();
        return program;
    }

    // Plays slot 1 for two seconds and checks that it was heard from F5 on.
    void PlayAndHear(Program& program) {
        Recorder recorder(m_server.ClientEnvironment(), m_dir.file("before.raw"));
        const KeyPress f5 = program.Press("F5", recorder.path());
        recorder.WaitForFrames(2 * kFramesPerSecond);
        CheckHeard(recorder.Left(), {{1, f5}}, recorder.Frames());
    }

    // Once the server is back: sound again with no key pressed (the program
    // kept playing), then a switch to slot 2 heard in step.
    void HearPlaybackGoOn(Program& program) {
        Recorder recorder(m_server.ClientEnvironment(), m_dir.file("after.raw"));
        ASSERT_TRUE(WaitForSound(recorder, kSoundBackDeadline)) << "no sound once the server was back";
        EXPECT_TRUE(program.WaitForOutputLine(false, 5s)) << "the output line stays with sound back";
        recorder.WaitForFrames(kFramesPerSecond);
        const KeyPress f2 = program.Press("F2", recorder.path());
        recorder.WaitForFrames(2 * kFramesPerSecond);
        CheckHeard(recorder.Left(), {{1, std::nullopt}, {2, f2}}, recorder.Frames());
        program.Press("Escape");
        EXPECT_EQ(program.WaitForExit(10s), std::optional<int>(0));
    }

    // Plays, lets the outage happen, and hears playback go on.
    void PlayThroughOutage(const std::function<void(Program&)>& outage) {
        m_server.Start();
        std::unique_ptr<Program> program = StartProgram("program");
        PlayAndHear(*program);
        outage(*program);
        HearPlaybackGoOn(*program);
    }

    static e2e::VirtualDisplay* s_display;
    static QGuiApplication* s_app;
    static test::TempDir* s_recordings;
    static std::vector<std::string> s_files;

    test::TempDir m_dir;
    SoundServer m_server{m_dir.file("server")};
};

e2e::VirtualDisplay* SoundServerTest::s_display = nullptr;
QGuiApplication* SoundServerTest::s_app = nullptr;
test::TempDir* SoundServerTest::s_recordings = nullptr;
std::vector<std::string> SoundServerTest::s_files;

// The recorder is attached before each start, as a capture needs; on a bare
// null sink that makes the device's callbacks regular, which the start
// without a recorder below does not rely on.
TEST_F(SoundServerTest, TenStartsInARowAreHeardFromTheFirstF5) {
    m_server.Start();
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Recorder recorder(m_server.ClientEnvironment(), m_dir.file("start" + std::to_string(start) + ".raw"));
        std::unique_ptr<Program> program = StartProgram("start" + std::to_string(start));
        // Every other start waits until the stream has begun on the server.
        if (start % 2 == 0) recorder.WaitForFrames(kFramesPerSecond);
        const KeyPress f5 = program->Press("F5", recorder.path());
        recorder.WaitForFrames(2 * kFramesPerSecond);
        const int64_t end = recorder.Frames();
        EXPECT_TRUE(program->WaitForOutputLine(false, 0s)) << "an output line while sound plays";
        program->Press("Escape");
        EXPECT_EQ(program->WaitForExit(10s), std::optional<int>(0));
        CheckHeard(recorder.Left(), {{1, f5}}, end);
        EXPECT_EQ(program->Stderr().find(kSilentMessage), std::string::npos) << program->Stderr();
    }
}

// With no low-latency client the server calls for a new stream's second
// block only after a second or more: the output must not take that for a
// lost device.
TEST_F(SoundServerTest, AStartWithNoRecorderAttachedNeverGoesSilent) {
    m_server.Start();
    std::unique_ptr<Program> program = StartProgram("program");
    program->Press("F5");
    EXPECT_FALSE(program->WaitForStderr(kSilentMessage, 6s)) << program->Stderr();
    HearPlaybackGoOn(*program);
}

TEST_F(SoundServerTest, PlaysOnAfterTheServerWasKilledAndRestarted) {
    PlayThroughOutage([this](Program& program) {
        m_server.Kill();
        ExpectSilentMessage(program);
        m_server.Start();
    });
}

TEST_F(SoundServerTest, PlaysOnAfterTheServerWasStoppedAndContinued) {
    PlayThroughOutage([this](Program& program) {
        m_server.Freeze();
        // Frozen for at least 5 s, and until the program says it plays silently.
        std::this_thread::sleep_for(5s);
        ExpectSilentMessage(program);
        m_server.Continue();
    });
}

// A 2 s suspension is shorter than a device is given to answer, so the
// program need not call the output silent; it must play on once resumed.
TEST_F(SoundServerTest, PlaysOnAfterTheSinkWasSuspendedAndResumed) {
    PlayThroughOutage([this](Program&) {
        m_server.SuspendSink(true);
        std::this_thread::sleep_for(2s);
        m_server.SuspendSink(false);
    });
}

TEST_F(SoundServerTest, PlaysOnAServerStartedAfterTheProgram) {
    std::unique_ptr<Program> program = StartProgram("program");
    program->Press("F5");
    ExpectSilentMessage(*program);
    m_server.Start();
    HearPlaybackGoOn(*program);
}

TEST_F(SoundServerTest, TheWindowAppearsAndQuitsWhileTheServerIsFrozen) {
    m_server.Start();
    m_server.Freeze();
    std::unique_ptr<Program> program = StartProgram("program");
    program->Press("F5");
    program->Press("Escape");
    EXPECT_TRUE(program->WaitForExit(kQuitDeadline)) << "still running with the server frozen";
}

TEST_F(SoundServerTest, QuitsWhileTheServerIsFrozenDuringPlayback) {
    m_server.Start();
    std::unique_ptr<Program> program = StartProgram("program");
    PlayAndHear(*program);
    m_server.Freeze();
    program->Press("Escape");
    EXPECT_TRUE(program->WaitForExit(kQuitDeadline)) << "still running with the server frozen";
}

// The menu's entry for the second sink moves the sound there while it
// plays, in step, with only a few blocks of the recording skipped and none
// played twice; the next start plays on it from the first F5.
TEST_F(SoundServerTest, TheOutputDeviceMenuMovesTheSoundToAnotherSink) {
    m_server.Start();
    m_server.AddSink("zelsink2", "ZelSink2");
    const Environment& env = m_server.ClientEnvironment();
    {
        Recorder first(env, m_dir.file("first.raw"));
        Recorder second(env, m_dir.file("second.raw"), "zelsink2");
        std::unique_ptr<Program> program = StartProgram("program");
        const KeyPress f5 = program->Press("F5", first.path());
        first.WaitForFrames(2 * kFramesPerSecond);
        // Output Device, then Default and the sinks in the server's order.
        program->PressInContextMenu({"Down", "Down", "Right", "Down", "Down", "Return"});
        ASSERT_TRUE(WaitForSound(second, 10s)) << "no sound on the chosen sink";
        second.WaitForFrames(2 * kFramesPerSecond);

        const std::vector<float> before = first.Left();
        const std::vector<float> after = second.Left();
        const std::vector<HeardSegment> heardBefore = e2e::HeardSegments(before);
        const std::vector<HeardSegment> heardAfter = e2e::HeardSegments(after);
        ASSERT_FALSE(heardBefore.empty());
        ASSERT_FALSE(heardAfter.empty());
        const int64_t lastBefore = heardBefore.back().lastFrame;
        {
            SCOPED_TRACE("the first sink");
            CheckHeard(before, {{1, f5}}, lastBefore);
            EXPECT_GE(static_cast<int64_t>(before.size()) - lastBefore, kFramesPerSecond) << "still heard";
        }
        {
            SCOPED_TRACE("the chosen sink");
            CheckHeard(after, {{1, std::nullopt}}, static_cast<int64_t>(after.size()));
        }
        const int64_t skipped = RecordingDistance(RecordingFrame(before, lastBefore),
                                                  RecordingFrame(after, heardAfter.front().firstFrame));
        std::cout << "moving skipped " << skipped << " frames of the recording\n";
        EXPECT_LE(skipped, kMoveSkipFrames);
        // The heard stretches are found to a 10 ms window.
        EXPECT_GE(skipped, -kFramesPerSecond / 100) << "a stretch played on both sinks";
        EXPECT_EQ(program->Stderr().find(kSilentMessage), std::string::npos) << program->Stderr();
        program->Press("Escape");
        EXPECT_EQ(program->WaitForExit(10s), std::optional<int>(0));
    }
    Recorder second(env, m_dir.file("again.raw"), "zelsink2");
    std::unique_ptr<Program> program = StartProgram("again");
    const KeyPress f5 = program->Press("F5", second.path());
    second.WaitForFrames(2 * kFramesPerSecond);
    CheckHeard(second.Left(), {{1, f5}}, second.Frames());
    program->Press("Escape");
    EXPECT_EQ(program->WaitForExit(10s), std::optional<int>(0));
}

// A pause long enough for the output to queue silence ahead: the resume is
// heard at once, from where the pause faded out, with nothing skipped.
TEST_F(SoundServerTest, APauseResumesAtOnceWhereItFadedOut) {
    m_server.Start();
    const Environment& env = m_server.ClientEnvironment();
    std::unique_ptr<Program> program = StartProgram("program");
    Recorder before(env, m_dir.file("before.raw"));
    program->Press("F5", before.path());
    before.WaitForFrames(2 * kFramesPerSecond);
    program->Press("F5");
    before.WaitForFrames(kFramesPerSecond);
    const std::vector<float> paused = before.Left();
    Recorder after(env, m_dir.file("after.raw"));
    after.WaitForFrames(kFramesPerSecond / 2);
    const KeyPress resume = program->Press("F5", after.path());
    after.WaitForFrames(2 * kFramesPerSecond);

    const std::vector<float> resumed = after.Left();
    const std::vector<HeardSegment> heardBefore = e2e::HeardSegments(paused);
    const std::vector<HeardSegment> heardAfter = e2e::HeardSegments(resumed);
    ASSERT_FALSE(heardBefore.empty());
    ASSERT_FALSE(heardAfter.empty());
    CheckHeard(resumed, {{1, resume}}, after.Frames(), kResumeLatencyFrames);
    const int64_t skipped = RecordingDistance(RecordingFrame(paused, heardBefore.back().lastFrame),
                                              RecordingFrame(resumed, heardAfter.front().firstFrame));
    // Each end is found to a 10 ms window, and each fade takes 5 ms.
    EXPECT_LE(std::abs(skipped), kFramesPerSecond / 50) << "the resume is " << skipped << " frames off the pause";
    program->Press("Escape");
    EXPECT_EQ(program->WaitForExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace zel::soundserver
