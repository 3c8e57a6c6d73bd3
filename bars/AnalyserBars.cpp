// Bar arithmetic and pixel rendering of the spectrum analyser.
#include "bars/AnalyserBars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel::bars {

uint8_t TargetHeight(float magnitude) {
    // The floor is compared as a float; the negated test also catches NaN.
    constexpr float kFloor = 0.0001f;
    if (!(magnitude >= kFloor))
        magnitude = kFloor;
    const double level = (std::log10(static_cast<double>(magnitude)) + 4.0) * 40.0;
    // The floor itself gives a level a hair below 0 (about -4.4e-7), which
    // truncates toward zero to 0. Infinity ends up at 255 too.
    if (level >= 255.0)
        return 255;
    return static_cast<uint8_t>(level);
}

uint8_t SmoothStep(uint8_t shown, uint8_t target) {
    if (shown <= target)
        return static_cast<uint8_t>((shown + target) / 2);
    if (shown < 2)
        return 0;
    return static_cast<uint8_t>(shown - 2);
}

namespace {

constexpr SlotColour kBlackPixel{0, 0, 0};
const BarHeights kNoBars{};

// Writes `pixels` pixels of one colour starting at dest.
void FillPixels(uint8_t* dest, int pixels, const SlotColour& colour) {
    for (int i = 0; i < pixels; ++i) {
        dest[0] = colour.blue;
        dest[1] = colour.green;
        dest[2] = colour.red;
        dest += kBytesPerPixel;
    }
}

// Calls rows(slot, position, fill) for each bar with columns inside the
// width; fill(firstRow, endRow, colour) colours rows [firstRow, endRow) of
// the bar's columns, clipped to the height. Nothing outside width x height
// pixels is touched.
template <typename Rows>
void ForEachBar(uint8_t* pixels, int width, int height, Rows rows) {
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    for (int p = 0; p < kBarCount; ++p) {
        for (int s = 0; s < kSlotCount; ++s) {
            const int firstColumn = p * kColumnsPerGroup + s * kColumnsPerBar;
            const int columns = std::clamp(width - firstColumn, 0, kColumnsPerBar);
            // A bar wholly right of a narrow buffer is skipped before any
            // pointer beyond the buffer is formed.
            if (columns == 0)
                continue;
            const size_t columnOffset = static_cast<size_t>(firstColumn) * kBytesPerPixel;
            rows(s, p, [&](int firstRow, int endRow, const SlotColour& colour) {
                for (int r = firstRow; r < std::min(endRow, height); ++r)
                    FillPixels(pixels + static_cast<size_t>(r) * rowBytes + columnOffset, columns, colour);
            });
        }
    }
}

}  // namespace

void RenderBars(const BarHeights& shown, uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    std::memset(pixels, 0, static_cast<size_t>(width) * kBytesPerPixel * static_cast<size_t>(height));
    ForEachBar(pixels, width, height, [&](int s, int p, auto fill) { fill(0, shown[s][p], kSlotColours[s]); });
}

void UpdateBars(const BarHeights& drawn, const BarHeights& shown, uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    ForEachBar(pixels, width, height, [&](int s, int p, auto fill) {
        const int before = drawn[s][p];
        const int after = shown[s][p];
        if (after > before)
            fill(before, after, kSlotColours[s]);
        else
            fill(after, before, kBlackPixel);
    });
}

AnalyserBars::AnalyserBars() {
    for (int p = 0; p < kBarCount; ++p)
        m_binIndex[p] = static_cast<uint8_t>(BinIndex(p));
}

void AnalyserBars::computeTargets(const Spectra& spectra, bool enabled) {
    for (int s = 0; s < kSlotCount; ++s) {
        for (int p = 0; p < kBarCount; ++p) {
            const float* spectrum = spectra[s];
            m_targetHeight[s][p] =
                enabled && spectrum ? TargetHeight(spectrum[m_binIndex[p]]) : 0;
        }
    }
}

void AnalyserBars::step() {
    for (int s = 0; s < kSlotCount; ++s)
        for (int p = 0; p < kBarCount; ++p)
            m_shownHeight[s][p] = SmoothStep(m_shownHeight[s][p], m_targetHeight[s][p]);
}

void AnalyserBars::clear(const Spectra& spectra, int all) {
    for (float* spectrum : spectra)
        if (spectrum)
            std::fill(spectrum, spectrum + kSpectrumBins, 0.0f);
    m_targetHeight = {};
    if (all)
        m_shownHeight = {};
}

const BarHeights& AnalyserBars::advance(bool enabled) {
    if (!enabled)
        return kNoBars;
    step();
    return m_shownHeight;
}

void AnalyserBars::render(bool enabled, uint8_t* pixels, int width, int height) {
    RenderBars(advance(enabled), pixels, width, height);
}

void AnalyserBars::update(bool enabled, const BarHeights& drawn, uint8_t* pixels, int width, int height) {
    UpdateBars(drawn, advance(enabled), pixels, width, height);
}

}  // namespace zel::bars
