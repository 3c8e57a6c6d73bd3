// Where one file's content sits against another's, by cross-correlation.
#pragma once

#include <cstdint>
#include <vector>

namespace zel::matching {

struct Alignment {
    // The correlation has one clear peak: the offset can be trusted.
    bool clear = false;
    // Frames by which the other file's content comes later than the
    // reference's (negative: earlier).
    int64_t offsetFrames = 0;
    bool inverted = false;  // the peak is negative: the other file is upside down
    double correlation = 0.0;  // normalised, 0..1, at the offset found
};

// Searches offsets within ±kMaxOffsetSeconds: first on both openings
// decimated by kDecimation (one FFT correlation), then at full rate around the
// best coarse lag. The peak counts as clear when its normalised value is at
// least kMinPeak and at least kPeakRatio times the largest anywhere further
// than kPeakWidthSeconds from it: related recordings (one master, encoded,
// resampled, delayed) peak near 1 with nothing else above a few tenths, while
// unrelated ones, and a signal that repeats itself within the search (a steady
// tone, a loop), have no single peak.
Alignment Align(const std::vector<float>& reference, const std::vector<float>& other, uint32_t rateHz);

constexpr double kMaxOffsetSeconds = 10.0;
constexpr int kDecimation = 8;
constexpr double kMinPeak = 0.5;
constexpr double kPeakRatio = 1.5;
constexpr double kPeakWidthSeconds = 0.05;

}  // namespace zel::matching
