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

// Writes `pixels` pixels of one colour starting at dest.
void FillPixels(uint8_t* dest, int pixels, const SlotColour& colour) {
    for (int i = 0; i < pixels; ++i) {
        dest[0] = colour.blue;
        dest[1] = colour.green;
        dest[2] = colour.red;
        dest += kBytesPerPixel;
    }
}

}  // namespace

void RenderBars(const BarHeights& shown, uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    std::memset(pixels, 0, rowBytes * static_cast<size_t>(height));

    for (int p = 0; p < kBarCount; ++p) {
        for (int s = 0; s < kSlotCount; ++s) {
            const int firstColumn = p * kColumnsPerGroup + s * kColumnsPerBar;
            const int columns = std::clamp(width - firstColumn, 0, kColumnsPerBar);
            const int rows = std::min<int>(shown[s][p], height);
            // A bar wholly right of a narrow buffer is skipped before any
            // pointer beyond the buffer is formed.
            if (columns == 0)
                continue;
            const size_t columnOffset = static_cast<size_t>(firstColumn) * kBytesPerPixel;
            for (int r = 0; r < rows; ++r)
                FillPixels(pixels + static_cast<size_t>(r) * rowBytes + columnOffset, columns,
                           kSlotColours[s]);
        }
    }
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

void AnalyserBars::render(bool enabled, uint8_t* pixels, int width, int height) {
    if (enabled) {
        step();
        RenderBars(m_shownHeight, pixels, width, height);
    } else {
        RenderBars(BarHeights{}, pixels, width, height);
    }
}

}  // namespace zel::bars
