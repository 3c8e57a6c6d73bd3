// Bar arithmetic and pixel rendering of the spectrum analyser.
#include "bars/AnalyserBars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace zel::bars {
namespace {

// The expected bins equal position * 256 / 42 truncated: position 10 gives 60.95 and reads bin 60,
// position 11 gives 67.05 and reads bin 67. The step is therefore six bins with an occasional
// seven, and the last position stops at bin 249.
TEST(BinIndex, SpacesTheBinsLinearlyOverThePanelWidth) {
    const int expected[kBarCount] = {0,   6,   12,  18,  24,  30,  36,  42,  48,  54,  60,
                                     67,  73,  79,  85,  91,  97,  103, 109, 115, 121, 128,
                                     134, 140, 146, 152, 158, 164, 170, 176, 182, 188, 195,
                                     201, 207, 213, 219, 225, 231, 237, 243, 249};
    const AnalyserBars bars;
    for (int p = 0; p < kBarCount; ++p)
        EXPECT_EQ(bars.m_binIndex[p], expected[p]) << "position " << p;
}

// The name becomes the suffix of the generated test, so it has to be unique within the suite and
// made of letters, digits or underscores.
struct TargetCase {
    const char* name;
    float magnitude;
    int height;
};

class TargetHeightTest : public testing::TestWithParam<TargetCase> {};

// The heights follow 160 + 40 * log10(magnitude), truncated and held within 0 to 255. A factor of
// ten is thus worth 40 rows, and 0.5 gives 147.96, shown as 147.
TEST_P(TargetHeightTest, FollowsTheLogOfTheMagnitude) {
    EXPECT_EQ(TargetHeight(GetParam().magnitude), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetHeightTest,
    testing::Values(
        // The floor's level is a hair below 0 and must truncate to 0, not -1.
        TargetCase{"Zero", 0.0f, 0}, TargetCase{"Negative", -0.5f, 0},
        TargetCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
        TargetCase{"Floor", 0.0001f, 0}, TargetCase{"JustAboveFloor", 0.000113f, 2},
        TargetCase{"Milli", 0.001f, 40},
        // 0.01f lies just below 0.01, a level of 79.9999996: truncated, not rounded.
        TargetCase{"Centi", 0.01f, 79}, TargetCase{"Deci", 0.1f, 120},
        TargetCase{"Half", 0.5f, 147}, TargetCase{"FullScale", 1.0f, 160},
        TargetCase{"Double", 2.0f, 172},
        // Past the 8-bit range the height saturates instead of wrapping to 24.
        TargetCase{"Thousand", 1000.0f, 255},
        TargetCase{"Infinity", std::numeric_limits<float>::infinity(), 255}),
    [](const testing::TestParamInfo<TargetCase>& c) { return c.param.name; });

// Shown heights after each of `steps` smoothing steps from `shown` toward a
// steady `target`.
std::vector<int> Steps(uint8_t shown, uint8_t target, int steps) {
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        // Each result is fed back as the next starting height, as it is from frame to frame, so
        // rounding losses add up in the list.
        shown = SmoothStep(shown, target);
        out.push_back(shown);
    }
    return out;
}

// The halved distance is truncated: 155 moves by 5 / 2 = 2 to 157, then by 3 / 2 = 1 to 158. From
// 159 the move is 1 / 2 = 0, so the bar rests one row short of 160.
TEST(SmoothStep, RisesByHalfTheDistanceAndNeverReachesATargetOneRowAbove) {
    EXPECT_EQ(Steps(0, 160, 10), (std::vector<int>{80, 120, 140, 150, 155, 157, 158, 159, 159, 159}));
}

TEST(SmoothStep, FallsTwoRowsPerStepWhateverTheTarget) {
    // The list holds heights after a step, so index i stands for i + 1 steps: fall[78] is 160 - 2
    // * 79 = 2.
    const std::vector<int> fall = Steps(160, 0, 80);
    EXPECT_EQ(fall[0], 158);
    EXPECT_EQ(fall[78], 2);
    EXPECT_EQ(fall[79], 0);  // 80 steps from the top to the bottom
    EXPECT_EQ(Steps(41, 40, 3), (std::vector<int>{39, 39, 39}));  // one above: drops below and stays
    // A fall of two rows from height 1 has to stop at 0, since an unsigned 8-bit height would
    // otherwise wrap to 255.
    EXPECT_EQ(Steps(1, 0, 1), (std::vector<int>{0}));
    EXPECT_EQ(Steps(100, 150, 1), (std::vector<int>{125}));
    EXPECT_EQ(Steps(255, 255, 1), (std::vector<int>{255}));  // no overflow at the top
}

// Three 256-float spectra with a magnitude at one bin of each.
struct SpectraFixture {
    std::vector<float> data[kSlotCount] = {std::vector<float>(kSpectrumBins),
                                           std::vector<float>(kSpectrumBins),
                                           std::vector<float>(kSpectrumBins)};
    // The pointers borrow the fixture's vectors, so they are valid only while the fixture lives
    // and its vectors are not resized. Writes made through them, as clear() does, show up in data.
    Spectra pointers() { return {data[0].data(), data[1].data(), data[2].data()}; }
};

TEST(AnalyserBars, TargetsReadEachSlotsBinAndAreZeroWhileDisabled) {
    SpectraFixture spectra;
    spectra.data[0][0] = 1.0f;     // position 0 of slot 1
    spectra.data[1][249] = 0.1f;   // position 41 of slot 2
    // Position 41 reads bin 249, the highest one used. If bin 250 leaked into a bar it would add
    // 160 to the sum below.
    spectra.data[2][250] = 1.0f;   // bin 250 is never shown
    spectra.data[2][128] = 0.001f; // position 21 of slot 3
    AnalyserBars bars;

    bars.computeTargets(spectra.pointers(), true);
    EXPECT_EQ(bars.m_targetHeight[0][0], 160);
    EXPECT_EQ(bars.m_targetHeight[1][41], 120);
    EXPECT_EQ(bars.m_targetHeight[2][21], 40);
    // The sum over all slots and positions proves that every bar other than the three checked
    // above has target 0.
    int sum = 0;
    for (const auto& slot : bars.m_targetHeight)
        for (uint8_t h : slot)
            sum += h;
    EXPECT_EQ(sum, 160 + 120 + 40);

    // The spectra still hold their magnitudes here, so the zero targets come from the disabled
    // flag alone.
    bars.computeTargets(spectra.pointers(), false);
    EXPECT_EQ(bars.m_targetHeight, BarHeights{});
}

TEST(AnalyserBars, ClearZeroesSpectraAndTargetsAndWithAllTheShownHeights) {
    SpectraFixture spectra;
    // Bin 6 belongs to position 1, whose target of 160 becomes a shown height of 80 after one
    // step.
    spectra.data[0][6] = 1.0f;
    // No bar reads bin 255, so only the comparison of whole spectra below can tell whether clear()
    // reaches the end of the array.
    spectra.data[2][255] = 0.5f;
    AnalyserBars bars;
    bars.computeTargets(spectra.pointers(), true);
    bars.step();
    ASSERT_EQ(bars.m_shownHeight[0][1], 80);

    bars.clear(spectra.pointers(), 0);
    for (const auto& spectrum : spectra.data)
        EXPECT_EQ(spectrum, std::vector<float>(kSpectrumBins));
    EXPECT_EQ(bars.m_targetHeight, BarHeights{});
    EXPECT_EQ(bars.m_shownHeight[0][1], 80);  // sinks away over the next steps

    bars.clear(spectra.pointers(), 1);
    EXPECT_EQ(bars.m_shownHeight, BarHeights{});
}

TEST(AnalyserBars, NullSpectraCountAsSilence) {
    SpectraFixture spectra;
    spectra.data[0][0] = 1.0f;
    AnalyserBars bars;
    bars.computeTargets({spectra.data[0].data(), nullptr, nullptr}, true);
    EXPECT_EQ(bars.m_targetHeight[0][0], 160);
    EXPECT_EQ(bars.m_targetHeight[1][0], 0);
    // With no spectra to write to, clear() must still run through. The fixture's magnitude
    // survives because its pointer was not passed.
    bars.clear({nullptr, nullptr, nullptr}, 1);
    EXPECT_EQ(spectra.data[0][0], 1.0f);
}

// A pixel buffer with guard bytes on both sides that rendering must not touch.
class GuardedImage {
public:
    // Rows are packed without padding, so a 504 by 160 image takes 241920 bytes plus 128 guard
    // bytes. Negative sizes count as zero and leave just the guards. The pixels also start as the
    // guard byte, which is not black, so a pixel that rendering skips is noticed.
    GuardedImage(int width, int height)
        : m_width(width), m_height(height),
          m_bytes(kGuard * 2 + static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 3,
                  kGuardByte) {}
    uint8_t* pixels() { return m_bytes.data() + kGuard; }
    void render(const BarHeights& shown) { RenderBars(shown, pixels(), m_width, m_height); }
    // The buffer must already hold the image of `drawn`, because an update builds on the pixels
    // that are there.
    void update(const BarHeights& drawn, const BarHeights& shown) {
        UpdateBars(drawn, shown, pixels(), m_width, m_height);
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[i] != kGuardByte || m_bytes[m_bytes.size() - 1 - i] != kGuardByte)
                return false;
        return true;
    }
    // Blue, green, red of the pixel at column x, row y (row 0 at the bottom).
    std::vector<int> pixel(int x, int y) {
        // There is no bounds check, so callers must keep x and y inside the image. At width 504,
        // column 4 of row 79 starts at byte (79 * 504 + 4) * 3 = 119460.
        const uint8_t* p = pixels() + (static_cast<size_t>(y) * m_width + x) * 3;
        return {p[0], p[1], p[2]};
    }
    size_t NonBlackBytes() {
        size_t count = 0;
        for (size_t i = kGuard; i < m_bytes.size() - kGuard; ++i)
            count += m_bytes[i] != 0;
        return count;
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    int m_width;
    int m_height;
    std::vector<uint8_t> m_bytes;
};

const std::vector<int> kBlack = {0, 0, 0};
// Bytes run blue, green, red, so this is a light red. All three channels of each slot colour are
// non-zero, which lets NonBlackBytes() count three bytes per coloured pixel.
const std::vector<int> kSlot1Bgr = {128, 128, 255};
const std::vector<int> kSlot2Bgr = {128, 224, 128};
const std::vector<int> kSlot3Bgr = {255, 128, 128};

TEST(RenderBars, AllZeroHeightsGiveABlackPanelOverAnyOldImage) {
    GuardedImage image(kPanelWidth, kPanelHeight);
    BarHeights tall;
    for (auto& slot : tall)
        slot.fill(100);
    image.render(tall);
    // The second render has to erase the tall bars as well as the columns between them.
    image.render(BarHeights{});
    EXPECT_EQ(image.NonBlackBytes(), 0u);
    EXPECT_TRUE(image.GuardsIntact());
}

TEST(RenderBars, HeightOneOfSlot2AtPosition0ColoursBytes9To17Only) {
    GuardedImage image(kPanelWidth, kPanelHeight);
    BarHeights shown{};
    shown[1][0] = 1;
    image.render(shown);
    const uint8_t* bytes = image.pixels();
    // Each slot is three columns wide, so slot 2 of position 0 covers columns 3 to 5, which are
    // bytes 9 to 17 of the bottom row.
    for (int i = 9; i < 18; i += 3) {
        EXPECT_EQ(bytes[i], 128);
        EXPECT_EQ(bytes[i + 1], 224);
        EXPECT_EQ(bytes[i + 2], 128);
    }
    EXPECT_EQ(image.NonBlackBytes(), 9u);
}

TEST(RenderBars, Position41CoversTheLastTwelveColumns) {
    GuardedImage image(kPanelWidth, kPanelHeight);
    BarHeights shown{};
    shown[0][41] = 2;
    shown[1][41] = 2;
    shown[2][41] = 2;
    image.render(shown);
    // Position 41 starts at column 41 * 12 = 492. Its nine coloured columns are followed by three
    // black ones, 501 to 503, which end the panel.
    for (int x = 488; x < kPanelWidth; ++x) {
        const std::vector<int>& expected = x >= 492 && x <= 494   ? kSlot1Bgr
                                           : x >= 495 && x <= 497 ? kSlot2Bgr
                                           : x >= 498 && x <= 500 ? kSlot3Bgr
                                                                  : kBlack;
        EXPECT_EQ(image.pixel(x, 0), expected) << "column " << x;
        EXPECT_EQ(image.pixel(x, 1), expected) << "column " << x;
        EXPECT_EQ(image.pixel(x, 2), kBlack) << "column " << x;
    }
    EXPECT_TRUE(image.GuardsIntact());
}

TEST(RenderBars, Height160FillsFromTheBottomRowToTheTopRow) {
    GuardedImage image(kPanelWidth, kPanelHeight);
    BarHeights shown{};
    // Position 20 starts at column 240 and slot 3 lies six columns further on, hence columns 246
    // to 248.
    shown[2][20] = 160;
    image.render(shown);
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 246; x <= 248; ++x)
            ASSERT_EQ(image.pixel(x, y), kSlot3Bgr) << x << "," << y;
    EXPECT_EQ(image.NonBlackBytes(), 160u * 9);
    EXPECT_TRUE(image.GuardsIntact());
}

struct SizeCase {
    const char* name;
    int width;
    int height;
};

class RenderBarsSizeTest : public testing::TestWithParam<SizeCase> {};

// Bars of the full 8-bit height at every position, into buffers of other
// sizes: everything inside is drawn as far as it fits, nothing outside.
TEST_P(RenderBarsSizeTest, ClipsToTheBuffer) {
    const SizeCase& size = GetParam();
    GuardedImage image(size.width, size.height);
    BarHeights shown;
    for (auto& slot : shown)
        slot.fill(255);
    image.render(shown);
    // Checked before the early return, so that empty and negative sizes are also tested for stray
    // writes.
    EXPECT_TRUE(image.GuardsIntact());
    if (size.width <= 0 || size.height <= 0)
        return;
    // The bars stand 255 rows or the buffer's height, whichever is less.
    const int top = std::min(size.height, 255) - 1;
    EXPECT_EQ(image.pixel(0, top), kSlot1Bgr);
    // Only the 300-row buffer is taller than the bars: row 254 is the last coloured one and row
    // 255 must be black.
    if (top + 1 < size.height) {
        EXPECT_EQ(image.pixel(0, top + 1), kBlack);
    }
    if (size.width > 4) {
        EXPECT_EQ(image.pixel(4, top), kSlot2Bgr);
    }
    // Column 500 is the last one of slot 3 at position 41. Columns 504 and 511 lie past the last
    // group and exist only in the wider buffer.
    for (int x : {kPanelWidth - 4, kPanelWidth, kPanelWidth + 7}) {
        if (x < size.width) {
            EXPECT_EQ(image.pixel(x, top), x == kPanelWidth - 4 ? kSlot3Bgr : kBlack);
        }
    }
}

// Frame after frame of random heights, some beyond the buffer: bringing
// the last frame up to date leaves exactly what a full render leaves.
TEST_P(RenderBarsSizeTest, UpdatingTheLastFrameLeavesWhatAFullRenderLeaves) {
    const SizeCase& size = GetParam();
    GuardedImage updated(size.width, size.height);
    GuardedImage rendered(size.width, size.height);
    BarHeights drawn{};
    // Replaces the guard bytes in the pixels with the image of `drawn`, which the first update
    // relies on.
    updated.render(drawn);
    // The fixed seed repeats the same heights on every run, so a failing frame number can be
    // reproduced.
    std::mt19937 random(3);
    for (int frame = 0; frame < 60; ++frame) {
        // Starting from the last heights leaves about a quarter of the bars unchanged, so updates
        // also meet bars that need no work.
        BarHeights shown = drawn;
        for (int s = 0; s < kSlotCount; ++s)
            for (int p = 0; p < kBarCount; ++p)
                if (random() % 4 != 0)
                    shown[s][p] = static_cast<uint8_t>(random() % 256);
        updated.update(drawn, shown);
        rendered.render(shown);
        // The comparison includes the guard bytes, so a stray write by just one of the two also
        // fails.
        ASSERT_EQ(updated.bytes(), rendered.bytes()) << "frame " << frame;
        // Must follow each update, or the next one would be told of heights that the buffer no
        // longer shows.
        drawn = shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RenderBarsSizeTest,
    testing::Values(SizeCase{"Panel", kPanelWidth, kPanelHeight},
                    SizeCase{"ShorterThanBars", kPanelWidth, 100},
                    SizeCase{"InsideAGroup", 5, 3}, SizeCase{"OneColumn", 1, 1},
                    SizeCase{"WiderAndTaller", 640, 300}, SizeCase{"OddWidth", 499, 161},
                    SizeCase{"NoWidth", 0, 160}, SizeCase{"NoHeight", 504, 0},
                    SizeCase{"Negative", -3, -2}),
    [](const testing::TestParamInfo<SizeCase>& c) { return c.param.name; });

TEST(AnalyserBars, RenderStepsOncePerCallAndNotAtAllWhileDisabled) {
    SpectraFixture spectra;
    spectra.data[0][0] = 1.0f;
    AnalyserBars bars;
    GuardedImage image(kPanelWidth, kPanelHeight);
    bars.computeTargets(spectra.pointers(), true);
    bars.render(true, image.pixels(), kPanelWidth, kPanelHeight);
    EXPECT_EQ(bars.m_shownHeight[0][0], 80);
    // A height of 80 colours rows 0 to 79, so row 80 is the first black one.
    EXPECT_EQ(image.pixel(0, 79), kSlot1Bgr);
    EXPECT_EQ(image.pixel(0, 80), kBlack);

    bars.render(false, image.pixels(), kPanelWidth, kPanelHeight);
    // The disabled render blackens the image but keeps the height, so the bar can resume from 80.
    EXPECT_EQ(bars.m_shownHeight[0][0], 80);
    EXPECT_EQ(image.NonBlackBytes(), 0u);
}

}  // namespace
}  // namespace zel::bars
