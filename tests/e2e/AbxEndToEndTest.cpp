// A whole ABX test in the real program on a virtual X display, driven by its
// keys alone: F9 and the set-up dialog for five trials, then for each trial F3
// to hear X and the answer that the tone heard in SDL's disk capture calls
// for. The listener knows A's tone from B's and nothing of the program's
// state, so every answer must be right; the log the test leaves says so and
// checks out with --verify-log.
#include "app/DialogUnits.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/TestDisplay.h"
#include "tests/e2e/WaitUntil.h"
#include "tests/e2e/WindowImage.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRecordingFrames = 30 * kSignalRateHz;  // outlasts the run
constexpr int kTrials = 5;                                  // the fewest a test may have
// From a key press to its effect in the capture: the device buffer, the
// switch's ramp and the disk driver's own buffering; after an answer also
// the wait while the retired X stream ramps down.
constexpr int64_t kKeyLatencyFrames = kSignalRateHz / 4;
constexpr int64_t kListenFrames = kSignalRateHz / 2;

const std::string kMainTitle = "^" + res::MainTitle() + "$";
const char* const kAbxTitle = "^ABX Test$";  // the set-up dialog, and the result box after it

// The slots whose tones are heard between two capture frames: A's file
// carries slot 1's tone, B's slot 2's.
std::set<int> TonesHeard(const std::string& capture, int64_t from, int64_t until) {
    const std::vector<float> samples = ReadCaptureLeft(capture);
    until = std::min<int64_t>(until, samples.size());
    std::set<int> tones;
    if (from >= until) return tones;
    for (const HeardSegment& segment : HeardSegments({samples.begin() + from, samples.begin() + until})) {
        tones.insert(segment.slot);
    }
    return tones;
}

std::string Describe(const std::set<int>& tones) {
    std::ostringstream text;
    for (int slot : tones) text << " slot " << slot << "'s";
    return tones.empty() ? std::string(" none") : text.str();
}

// The one log in the folder, or "".
std::string OnlyLog(const std::string& folder) {
    std::vector<std::string> logs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        logs.push_back(entry.path().string());
    }
    EXPECT_EQ(logs.size(), 1u) << "logs in " << folder;
    return logs.size() == 1 ? logs.front() : std::string();
}

struct AbxRun {
    std::vector<char> heard;  // 'A' or 'B' for each trial, from the capture
    bool resultShown = false;
    std::optional<int> exitCode;
};

// Settings and logs go to folders of the run's own, so that no earlier
// choice (the trial count, the output device) changes what happens.
AbxRun RunTest(const std::string& a, const std::string& b, const std::string& display, const std::string& capture,
            const test::TempDir& dir) {
    const Environment env =
        ProgramEnvironment(display, capture, dir.file("config"), {"XDG_DATA_HOME=" + dir.file("data")});
    Desktop desktop(env);
    ChildProcess zel({ZEL_BINARY, a, b}, env);
    const std::string window = desktop.WaitForWindow(kMainTitle);
    AbxRun run;
    // The test plays matched, so it opens once the audit shows the analyses done.
    if (!WaitForAudit(window)) {
        ADD_FAILURE() << "no audit under the slots";
        return run;
    }
    const QRect xRow = DialogRectToPixels(res::kLabel3Du);
    const QImage emptyRow = GrabWindow(window).copy(xRow);

    desktop.Focus(window);
    desktop.Key("F9");
    desktop.Focus(desktop.WaitForWindow(kAbxTitle));
    // A and B keep their defaults, slots 1 and 2; the trial count is third.
    desktop.Key("Tab");
    desktop.Key("Tab");
    desktop.Key("ctrl+a");
    desktop.Type(std::to_string(kTrials));
    desktop.Key("Return");
    // The empty third row reads "X" once A and B are hashed and the test begins.
    if (!WaitUntil([&] { return GrabWindow(window).copy(xRow) != emptyRow; }, 30s)) {
        ADD_FAILURE() << "the test did not begin";
        return run;
    }

    desktop.Focus(window);
    desktop.Key("F5");
    for (int trial = 1; trial <= kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const KeyPress press = Press(desktop, capture, "F3");
        WaitForCapturedFrames(capture, kKeyLatencyFrames + kListenFrames);
        const int64_t from = press.after + kKeyLatencyFrames;
        const std::set<int> tones = TonesHeard(capture, from, from + kListenFrames);
        if (tones != std::set<int>{1} && tones != std::set<int>{2}) {
            ADD_FAILURE() << "X carried" << Describe(tones) << " tone from capture frame " << from;
            return run;
        }
        run.heard.push_back(tones.count(1) ? 'A' : 'B');
        desktop.Key(tones.count(1) ? "a" : "b");
        WaitForCapturedFrames(capture, kKeyLatencyFrames);
    }
    run.resultShown = WaitUntil([&] { return desktop.WindowShown(kAbxTitle); }, 10s);

    desktop.Focus(window);
    desktop.Key("Escape");
    run.exitCode = zel.WaitFor(10s);
    return run;
}

TEST(AbxEndToEnd, ListenerWhoHearsXFromTheCaptureScoresEveryTrial) {
    test::TempDir dir;
    const std::string a = dir.file("a.wav");
    const std::string b = dir.file("b.mp3");
    test::WriteWave16(a, SlotSignal(1, kRecordingFrames), kSignalRateHz, kSignalChannels);
    test::WriteMp3(b, SlotSignal(2, kRecordingFrames), kSignalRateHz, kSignalChannels, 192);
    const std::string capture = dir.file("capture.raw");

    const TestDisplay display(1024, 768);

    const AbxRun run = RunTest(a, b, display.name(), capture, dir);
    ASSERT_EQ(run.heard.size(), size_t{kTrials});
    EXPECT_TRUE(run.resultShown) << "no result box after the last answer";
    EXPECT_EQ(run.exitCode, std::optional<int>(0)) << "zel did not end cleanly on Escape";

    const std::string log = OnlyLog(dir.file("data") + "/zel/abx");
    ASSERT_FALSE(log.empty());
    const std::string text = test::FileContents(log);
    std::cout << text;
    for (int trial = 1; trial <= kTrials; ++trial) {
        const char x = run.heard[trial - 1];
        EXPECT_NE(text.find("trial " + std::to_string(trial) + ": X=" + x + " answer=" + x + " right "),
                  std::string::npos)
            << "trial " << trial << " heard as " << x;
    }
    EXPECT_NE(text.find("result: 5/5 correct\np-value: 0.03125\n"), std::string::npos);
    const test::ProgramRun verify = test::RunProgram(dir, ZEL_BINARY, {"--verify-log", log});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

}  // namespace
}  // namespace zel::e2e
