// The timeline's arithmetic: pixels and frames, the readout, drag regions,
// steps and the per-pixel envelope.
#include "controls/TimelineMath.h"

#include <gtest/gtest.h>

namespace zel::controls {
namespace {

constexpr uint32_t kRate = 44100;

TEST(TimelineScale, PixelsAndFramesMapBothWays) {
    struct Case {
        uint64_t length;
        int width;
        int x;
        uint64_t frameAtX;
    };
    const Case cases[] = {
        {1000, 100, 0, 0},     {1000, 100, 1, 10},     {1000, 100, 50, 500},
        {1000, 100, 100, 1000}, {1000, 100, 250, 1000}, {1000, 100, -7, 0},
        {7, 100, 99, 7},       {0, 100, 40, 0},        {44100 * 300, 507, 253, 6601953},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " frames on " << c.width << " px, x " << c.x);
        const TimelineScale scale(c.length, c.width);
        EXPECT_EQ(scale.FrameAtPixel(c.x), c.frameAtX);
        // A pixel's own frame is drawn in that pixel (within the strip).
        if (c.length >= static_cast<uint64_t>(c.width) && c.x >= 0 && c.x < c.width) {
            EXPECT_EQ(scale.PixelAtFrame(c.frameAtX), c.x);
        }
    }
    // The end and beyond stay in the last column.
    EXPECT_EQ(TimelineScale(1000, 100).PixelAtFrame(1000), 99);
    EXPECT_EQ(TimelineScale(1000, 100).PixelAtFrame(5000), 99);
    EXPECT_EQ(TimelineScale(0, 100).PixelAtFrame(5), 0);
}

TEST(TimelineReadout, CutsToTenthsAndRunsMinutesOn) {
    struct Case {
        uint64_t frame;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00.0"},
        {4409, "0:00.0"},          // 0.09997 s is cut, not rounded
        {4410, "0:00.1"},
        {kRate * 59 + 44099, "0:59.9"},
        {kRate * 60, "1:00.0"},
        {kRate * 223 + 22050, "3:43.5"},
        {uint64_t{kRate} * 3600 * 2, "120:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTime(c.frame, kRate), c.text) << c.frame;
    EXPECT_EQ(ReadoutText(kRate * 61, kRate * 300, kRate), "1:01.0 / 5:00.0");
    EXPECT_EQ(ReadoutText(123, 0, 0), "0:00.0 / 0:00.0");
}

TEST(TimelineChange, ComesAtTheFirstTenthColumnWrapOrEnd) {
    constexpr uint64_t kShort = 10 * kRate;       // 882 frames a column of 500: faster than tenths
    constexpr uint64_t kLong = 300 * kRate;       // 26460 frames a column: slower than tenths
    constexpr uint64_t kTenth = kRate / 10;
    struct Case {
        uint64_t position;
        uint64_t length;
        uint32_t rate;
        std::optional<uint64_t> wrap;
        uint64_t frames;
    };
    const Case cases[] = {
        {0, kShort, kRate, {}, 882},                  // the next column
        {880, kShort, kRate, {}, 2},
        {0, kLong, kRate, {}, kTenth},                // columns move with the tenths
        {kTenth - 1, kLong, kRate, {}, 1},
        {26461, kLong, kRate, {}, kTenth - 1},
        {0, kLong, 11025, {}, 1103},                  // a tenth of 1102.5 frames, rounded up
        {1000, kShort, kRate, 1200, 200},             // the loop wraps first
        {1000, kShort, kRate, 900, 764},              // a wrap behind is no change
        {kLong + 20, kLong + 50, kRate, {}, 30},      // the end
        {0, 0, 0, {}, 1},                             // nothing to wait for
    };
    for (const Case& c : cases)
        EXPECT_EQ(FramesUntilChange(c.position, c.length, 500, c.rate, c.wrap), c.frames)
            << c.position;
}

TEST(TimelineRegion, DragsGiveOrderedRegionsAndShortOnesAreRefused) {
    const TimelineScale scale(kRate * 10, 500);  // 882 frames a pixel: 50 ms is 2.5 pixels
    EXPECT_EQ(scale.RegionFromDrag(100, 200, kRate), (LoopRegion{88200, 176400}));
    EXPECT_EQ(scale.RegionFromDrag(200, 100, kRate), (LoopRegion{88200, 176400}));
    EXPECT_EQ(scale.RegionFromDrag(-20, 600, kRate), (LoopRegion{0, kRate * 10}));
    EXPECT_EQ(scale.RegionFromDrag(100, 102, kRate), std::nullopt);
    EXPECT_EQ(scale.RegionFromDrag(100, 100, kRate), std::nullopt);
    EXPECT_TRUE(scale.RegionFromDrag(100, 103, kRate).has_value());

    EXPECT_EQ(CheckedRegion(1000, 1000 + 2205, kRate), (LoopRegion{1000, 3205}));
    EXPECT_EQ(CheckedRegion(1000, 1000 + 2204, kRate), std::nullopt);
    EXPECT_EQ(CheckedRegion(5000, 1000, kRate), std::nullopt);
}

TEST(TimelineStep, StaysWithinTheFile) {
    struct Case {
        uint64_t from;
        int64_t delta;
        uint64_t to;
    };
    const uint64_t length = kRate * 30;
    const Case cases[] = {
        {kRate * 10, 2 * kRate, kRate * 12},
        {kRate * 10, -10 * int64_t{kRate}, 0},
        {kRate, -2 * int64_t{kRate}, 0},
        {length - kRate, 10 * kRate, length},
        {length + 500, -2 * int64_t{kRate}, length - 2 * kRate},  // a position past the end counts as the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(SteppedFrame(c.from, c.delta, length), c.to) << c.from << " " << c.delta;
}

TEST(TimelineEnvelope, FoldsColumnsIntoPixelsAndStopsWhereTheOverviewEnds) {
    // Ten columns of 4 frames: column i spans -i/10 .. i/10.
    std::vector<matching::OverviewColumn> overview;
    for (int i = 0; i < 10; ++i)
        overview.push_back({-i / 10.0f, i / 10.0f});

    const auto five = PixelEnvelope(overview, 4, 40, 5);  // two columns a pixel
    ASSERT_EQ(five.size(), 5u);
    for (int x = 0; x < 5; ++x) {
        EXPECT_FLOAT_EQ(five[x].max, (2 * x + 1) / 10.0f) << x;
        EXPECT_FLOAT_EQ(five[x].min, -(2 * x + 1) / 10.0f) << x;
    }
    // Wider than the columns: neighbouring pixels share one.
    const auto twenty = PixelEnvelope(overview, 4, 40, 20);
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_FLOAT_EQ(twenty[6].max, 0.3f);
    EXPECT_FLOAT_EQ(twenty[7].max, 0.3f);
    // A partial last column counts for the frames it has.
    EXPECT_EQ(PixelEnvelope(overview, 4, 38, 19).size(), 19u);
    // The overview covers half the file so far: only the left half is drawn.
    EXPECT_EQ(PixelEnvelope(overview, 4, 80, 10).size(), 5u);
    EXPECT_TRUE(PixelEnvelope({}, 4, 40, 10).empty());
    EXPECT_TRUE(PixelEnvelope(overview, 4, 40, 0).empty());
}

}  // namespace
}  // namespace zel::controls
