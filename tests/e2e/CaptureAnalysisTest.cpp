// The end-to-end test's audio checks on made-up captures: a capture of three
// slots spliced in step passes, and one where a slot slipped is caught.
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ComparisonSignal.h"

#include <gtest/gtest.h>

namespace zel::e2e {
namespace {

constexpr uint32_t kFrames = 3 * kSignalRateHz;
constexpr int64_t kLeadIn = 2000;    // silence before playback starts
constexpr int64_t kSwitch2 = 44100;  // recording frames where the heard slot changes
constexpr int64_t kSwitch3 = 88200;

// The left channel of what a player would output: silence, then slot 1,
// slot 2 and slot 3 in turn, slot 2 taken slipFrames late.
std::vector<float> SplicedCapture(int64_t slipFrames) {
    std::vector<std::vector<int16_t>> slots;
    for (int slot = 1; slot <= 3; ++slot) slots.push_back(SlotSignal(slot, kFrames));
    std::vector<float> capture(kLeadIn, 0.0f);
    for (int64_t frame = 0; frame < kFrames; ++frame) {
        const int slot = frame < kSwitch2 ? 1 : frame < kSwitch3 ? 2 : 3;
        const int64_t source = slot == 2 ? frame - slipFrames : frame;
        capture.push_back(slots[slot - 1][source * kSignalChannels] / 32768.0f);
    }
    return capture;
}

TEST(CaptureAnalysis, FindsTheSlotsHeardAndTheirSwitchFrames) {
    const std::vector<HeardSegment> heard = HeardSegments(SplicedCapture(0));
    ASSERT_EQ(heard.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(heard[i].slot, i + 1);
    EXPECT_NEAR(heard[0].firstFrame, kLeadIn, 441);
    EXPECT_NEAR(heard[1].firstFrame, kLeadIn + kSwitch2, 441);
    EXPECT_NEAR(heard[2].firstFrame, kLeadIn + kSwitch3, 441);
    EXPECT_NEAR(FirstSoundFrame(SplicedCapture(0)), kLeadIn, 2);  // the sine starts at 0
}

TEST(CaptureAnalysis, GapsShowWhetherTheSlotsStayedInStep) {
    const std::vector<int64_t> planned = GapCentres(kFrames);
    struct Case {
        int64_t slipFrames;
        bool inStep;
    };
    // 1105 frames: an MP3 encoder's delay left untrimmed; 441: a lost block.
    for (const Case c : {Case{0, true}, Case{1105, false}, Case{-441, false}, Case{200, false}}) {
        SCOPED_TRACE(c.slipFrames);
        const std::vector<int64_t> found = FoundGapCentres(SplicedCapture(c.slipFrames));
        EXPECT_GE(found.size(), planned.size() - 2);
        EXPECT_EQ(GapsOutOfStep(found, kLeadIn, planned, kInStepToleranceFrames).empty(), c.inStep);
    }
}

// A capture that begins with the recording under way, as after the sound
// server came back, still shows where the recording's frame 0 lies.
TEST(CaptureAnalysis, FindsTheOffsetOfACaptureThatBeganMidway) {
    constexpr int64_t kCut = 30000;
    std::vector<float> capture = SplicedCapture(0);
    capture.erase(capture.begin(), capture.begin() + kCut);
    const std::vector<int64_t> found = FoundGapCentres(capture);
    const std::vector<int64_t> planned = GapCentres(kFrames);
    const int64_t offset = InStepOffset(found, planned, kInStepToleranceFrames);
    EXPECT_NEAR(offset, kLeadIn - kCut, kInStepToleranceFrames);
    EXPECT_TRUE(GapsOutOfStep(found, offset, planned, kInStepToleranceFrames).empty());
}

// The program stops a few milliseconds before the device closes, and a
// recorder attached while it plays may begin a few milliseconds before the
// sound: those quiet ends are no gaps of the recordings.
TEST(CaptureAnalysis, TheQuietEndsOfACaptureAreNoGaps) {
    std::vector<float> capture = SplicedCapture(0);
    capture.erase(capture.begin(), capture.begin() + kLeadIn);
    const size_t gapsBefore = FoundGapCentres(capture).size();
    capture.insert(capture.begin(), kSignalRateHz / 50, 0.0f);  // 20 ms
    capture.resize(capture.size() + kSignalRateHz / 50, 0.0f);
    EXPECT_EQ(FoundGapCentres(capture).size(), gapsBefore);
}

}  // namespace
}  // namespace zel::e2e
