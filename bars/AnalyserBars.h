// Bar state of the spectrum analyser: bin table, target heights from FFT
// magnitudes, the smoothing step, and rendering into a 24-bit pixel buffer.
#pragma once

#include "bars/SlotColours.h"
#include "playback/output.h"

#include <array>
#include <cstdint>

namespace zel::bars {

constexpr int kBarCount = 42;         // bar positions across the panel
constexpr int kColumnsPerGroup = 12;  // pixel columns per bar position
constexpr int kColumnsPerBar = 3;     // pixel columns of one slot's bar
constexpr int kBytesPerPixel = 3;     // blue, green, red
constexpr int kPanelWidth = 504;      // pixels: 42 groups of 12 columns
constexpr int kPanelHeight = 160;     // pixels: a magnitude of 1.0 fills it

// Heights in pixel rows from the bottom, slot-major: [slot - 1][position].
using BarHeights = std::array<std::array<uint8_t, kBarCount>, kSlotCount>;

// The spectra of slots 1..3, kSpectrumBins floats each, 1.0 as full scale. A null
// pointer stands for a spectrum that is all zero; it is never written.
using Spectra = std::array<float*, kSlotCount>;

// Spectrum bin shown at bar position 0..41: the group's first pixel column
// mapped from the 504-pixel width onto the kSpectrumBins bins.
constexpr int BinIndex(int position) {
    return position * kColumnsPerGroup * static_cast<int>(kSpectrumBins) / kPanelWidth;
}

// Bar height for one magnitude: 40 rows per decade above 0.0001, so 0.0001 or
// less (and NaN) gives 0 and 1.0 gives 160. Levels beyond the 8-bit range
// saturate at 255 instead of wrapping round to a short bar.
uint8_t TargetHeight(float magnitude);

// One smoothing step of a shown height toward its target: up by half the
// distance (rounded down), down by 2 rows, never below 0.
uint8_t SmoothStep(uint8_t shown, uint8_t target);

// Fills width x height pixels (24-bit, rows of width * 3 bytes, bottom row
// first) with black, then draws the bars: position p covers columns 12p to
// 12p + 11, slot 1 in columns 0-2 of the group, slot 2 in 3-5, slot 3 in 6-8,
// 9-11 black; a bar of height h fills rows 0 to h - 1. Heights above the
// buffer and columns beyond its width are clipped, so nothing outside the
// width * height * 3 bytes is written, whatever the size.
void RenderBars(const BarHeights& shown, uint8_t* pixels, int width, int height);

// Leaves the same pixels as RenderBars(shown, ...) in a buffer that holds
// RenderBars(drawn, ...), writing only the rows between each bar's drawn and
// shown height.
void UpdateBars(const BarHeights& drawn, const BarHeights& shown, uint8_t* pixels, int width, int height);

// The analyser's bars. Fields are written by the owner as well as by the
// operations below; everything runs on one thread.
class AnalyserBars {
public:
    // Bin table built, all heights 0.
    AnalyserBars();

    // Targets from the spectra as they are now; all 0 when not enabled.
    void computeTargets(const Spectra& spectra, bool enabled);

    // One smoothing step on every shown height.
    void step();

    // Zeroes the spectra and the targets; the shown heights too when all is
    // non-zero (else the bars sink away over the following steps).
    void clear(const Spectra& spectra, int all);

    // Clears the image and, when enabled, applies one smoothing step and
    // draws the shown heights. When not enabled the image stays black and the
    // shown heights are left as they are.
    void render(bool enabled, uint8_t* pixels, int width, int height);
    // The same for an image that holds `drawn` as RenderBars drew it: only
    // the rows that change are written.
    void update(bool enabled, const BarHeights& drawn, uint8_t* pixels, int width, int height);

    BarHeights m_shownHeight{};
    BarHeights m_targetHeight{};
    std::array<uint8_t, kBarCount> m_binIndex{};

private:
    // One smoothing step when enabled; the heights to draw.
    const BarHeights& advance(bool enabled);
};

}  // namespace zel::bars
