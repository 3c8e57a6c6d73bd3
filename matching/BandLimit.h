// Where a file's long-term spectrum ends: the band limit an encoder's
// low-pass filter leaves, as the analyser would show it.
#pragma once

#include "playback/FftMagnitudes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::matching {

class BandLimitEstimator {
public:
    explicit BandLimitEstimator(uint32_t rateHz);

    // Interleaved frames, channels samples each; one spectrum is taken
    // every kStrideFrames.
    void add(const float* frames, size_t count, int channels);

    // The highest frequency whose average level is within kRangeDb of the
    // loudest band; 0 when nothing but silence was heard.
    double bandLimitHz() const;

    static constexpr size_t kStrideFrames = 8192;
    static constexpr double kRangeDb = 60.0;

private:
    uint32_t m_rateHz;
    playback::FftMagnitudes m_fft;
    std::vector<float> m_block;  // mono, filling up to FftMagnitudes::kFrames
    size_t m_skip = 0;           // frames to pass before the next block starts
    std::array<double, kSpectrumBins> m_power{};
};

}  // namespace zel::matching
