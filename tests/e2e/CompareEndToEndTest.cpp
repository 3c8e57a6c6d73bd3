// The real program on a virtual X display: three files loaded through the
// file dialog, played, switched with F2 and F3, and checked from what SDL's
// disk audio driver captured and from a screenshot of the window.
#include "app/DialogUnits.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/TestDisplay.h"
#include "tests/e2e/WaitUntil.h"
#include "tests/e2e/WindowImage.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecordingFrames = 12 * kSignalRateHz;  // outlasts the run
constexpr int64_t kFramesPerSecond = kSignalRateHz;
// From a key press to its effect in the capture: the device buffer, the
// engine's click-free ramp and the disk driver's own buffering.
constexpr int64_t kKeyLatencyFrames = kSignalRateHz / 4;

const std::string kMainTitle = "^" + res::MainTitle() + "$";
const char* const kFileDialogTitle = "^Choose File$";

struct Rgb {
    int red, green, blue;
};
constexpr Rgb kSlotColours[3] = {{255, 128, 128}, {128, 224, 128}, {128, 128, 255}};

const res::DialogRect kLabelsDu[3] = {res::kLabel1Du, res::kLabel2Du, res::kLabel3Du};
const res::DialogRect kBrowseDu[3] = {res::kBrowse1Du, res::kBrowse2Du, res::kBrowse3Du};

// Clicks Browse of a slot, opens the file by typing its full path, and
// waits until the slot's label shows it; false when the label stayed as it was.
bool LoadThroughFileDialog(Desktop& desktop, const std::string& mainWindow, int slot,
                           const std::string& path) {
    const QRect label = DialogRectToPixels(kLabelsDu[slot - 1]);
    const QImage emptyLabel = GrabWindow(mainWindow).copy(label);
    desktop.Click(mainWindow, DialogRectToPixels(kBrowseDu[slot - 1]).center().x(),
                  DialogRectToPixels(kBrowseDu[slot - 1]).center().y());
    desktop.Focus(desktop.WaitForWindow(kFileDialogTitle));
    desktop.Type(path);
    desktop.Key("Return");
    if (!WaitUntil([&] { return !desktop.WindowShown(kFileDialogTitle); }, 5s))
        throw std::runtime_error("the file dialog did not take " + path);
    return WaitUntil([&] { return GrabWindow(mainWindow).copy(label) != emptyLabel; }, 3s);
}

double ShareOfColour(const QImage& image, const QRect& rect, Rgb colour) {
    int matching = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            matching += image.pixel(x, y) == qRgb(colour.red, colour.green, colour.blue);
        }
    }
    return double(matching) / (rect.width() * rect.height());
}

// What one run of the program left behind, from first key press to exit.
struct Session {
    KeyPress presses[3];        // F5, F2, F3
    double playedSeconds = 0;   // from F5 to the screenshot
    int64_t playedFrames = 0;   // captured in that time
    QImage shot;                // the window while slot 3 plays
    std::optional<int> exitCode;
};

// Loads the three files through the file dialog, plays, switches to slot 2
// and then 3, takes the screenshot and closes the window with Escape.
Session RunProgram(const std::string (&paths)[3], const std::string& display,
                   const std::string& capture, const std::string& configHome) {
    const Environment env = ProgramEnvironment(display, capture, configHome);
    Desktop desktop(env);
    ChildProcess zel({ZEL_BINARY}, env);
    const std::string mainWindow = desktop.WaitForWindow(kMainTitle);
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_TRUE(LoadThroughFileDialog(desktop, mainWindow, slot, paths[slot - 1]))
            << "the label of slot " << slot << " does not show its new file";
    }
    desktop.Focus(mainWindow);

    Session session;
    const auto playStart = Clock::now();
    session.presses[0] = Press(desktop, capture, "F5");
    WaitForCapturedFrames(capture, 3 * kFramesPerSecond / 2);
    session.presses[1] = Press(desktop, capture, "F2");
    WaitForCapturedFrames(capture, 3 * kFramesPerSecond / 2);
    session.presses[2] = Press(desktop, capture, "F3");
    WaitForCapturedFrames(capture, kFramesPerSecond);
    session.playedSeconds = std::chrono::duration<double>(Clock::now() - playStart).count();
    session.playedFrames = CapturedFrames(capture) - session.presses[0].before;
    session.shot = GrabWindow(mainWindow);

    desktop.Focus(mainWindow);
    desktop.Key("Escape");
    session.exitCode = zel.WaitFor(10s);
    return session;
}

// Slot 1, 2 and 3 were heard in turn, each from its key press on.
void CheckSwitches(const std::vector<HeardSegment>& heard, const Session& session) {
    ASSERT_EQ(heard.size(), 3u) << "expected slot 1, then 2, then 3";
    const char* const keys[3] = {"F5", "F2", "F3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(keys[i]);
        const KeyPress& press = session.presses[i];
        EXPECT_EQ(heard[i].slot, i + 1);
        std::cout << keys[i] << ": slot " << heard[i].slot << " heard from "
                  << (heard[i].firstFrame - press.before) * 1000 / kFramesPerSecond
                  << " ms after the key press\n";
        EXPECT_GE(heard[i].firstFrame, press.before - int64_t(kSignalRateHz / 100));
        EXPECT_LE(heard[i].firstFrame, press.after + kKeyLatencyFrames);
    }
}

// The recording's frame 0 is where sound began; every gap heard after it,
// whichever slot was heard, falls where the recordings put it.
void CheckInStep(const std::vector<float>& samples, const std::vector<HeardSegment>& heard) {
    const std::vector<int64_t> found = FoundGapCentres(samples);
    for (const HeardSegment& segment : heard) {
        const auto inSegment = std::count_if(found.begin(), found.end(), [&](int64_t c) {
            return c > segment.firstFrame && c < segment.lastFrame;
        });
        EXPECT_GE(inSegment, 3) << "too few gaps heard in slot " << segment.slot;
    }
    for (const std::string& fault : GapsOutOfStep(found, FirstSoundFrame(samples),
                                                  GapCentres(kRecordingFrames),
                                                  kInStepToleranceFrames)) {
        ADD_FAILURE() << fault;
    }
}

// The labels filled with their slot colours; the analyser black, with bars
// of all three colours. The three recordings differ, so the matching audit
// says so under the slots and the window grows by its text.
void CheckScreenshot(const QImage& shot) {
    ASSERT_EQ(shot.width(), res::DuToPxX(res::kMainWidthDu));
    ASSERT_GT(shot.height(), res::DuToPxY(res::kMainHeightDu));
    const QRect analyser(DialogRectToPixels(res::kSpectrumDu).topLeft(), QSize(506, 162));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i + 1));
        EXPECT_GT(ShareOfColour(shot, DialogRectToPixels(kLabelsDu[i]), kSlotColours[i]), 0.5);
        EXPECT_GT(ShareOfColour(shot, analyser, kSlotColours[i]), 0.002);
    }
    EXPECT_GT(ShareOfColour(shot, analyser, {0, 0, 0}), 0.5);
}

TEST(CompareEndToEnd, ThreeFilesPlayInStepAndSwitchAtTheKeys) {
    test::TempDir dir;
    const std::string paths[3] = {dir.file("slot1.wav"), dir.file("slot2.mp3"),
                                  dir.file("slot3.ogg")};
    test::WriteWave16(paths[0], SlotSignal(1, kRecordingFrames), kSignalRateHz, kSignalChannels);
    test::WriteMp3(paths[1], SlotSignal(2, kRecordingFrames), kSignalRateHz, kSignalChannels, 192);
    // A vendor string that ends in the encoder's date, as older encoders wrote it.
    test::WriteOgg(paths[2], SlotSignal(3, kRecordingFrames), kSignalRateHz, kSignalChannels, 0.6f,
                   "Xiph.Org libVorbis I 20200704");
    const std::string capture = dir.file("capture.raw");

    const TestDisplay display(1024, 768);

    const Session session = RunProgram(paths, display.name(), capture, dir.file("config"));
    EXPECT_TRUE(session.shot.save(ZEL_E2E_SCREENSHOT));
    EXPECT_EQ(session.exitCode, std::optional<int>(0)) << "zel did not end cleanly on Escape";
    // The capture is 44.1 kHz stereo float: it grew at that rate.
    EXPECT_NEAR(session.playedFrames / session.playedSeconds, kSignalRateHz, 0.15 * kSignalRateHz);

    const std::vector<float> samples = ReadCaptureLeft(capture);
    const std::vector<HeardSegment> heard = HeardSegments(samples);
    CheckSwitches(heard, session);
    CheckInStep(samples, heard);
    CheckScreenshot(session.shot);
}

}  // namespace
}  // namespace zel::e2e
