// Magnitude spectrum of a 512-frame mono block for the analyser data.
#pragma once

#include "playback/output.h"

#include <cstddef>
#include <memory>

namespace zel::playback {

// A Hann-windowed 512-point real FFT (FFTW, single precision). One object per
// calling thread: it owns the work buffers, so compute allocates nothing and
// objects on different threads run in parallel. The plan is made once per
// process and shared.
class FftMagnitudes {
public:
    static constexpr size_t kFrames = 512;

    FftMagnitudes();
    ~FftMagnitudes();
    FftMagnitudes(const FftMagnitudes&) = delete;
    FftMagnitudes& operator=(const FftMagnitudes&) = delete;

    // mono: kFrames samples, oldest first. magnitudes: kSpectrumBins values, bin 0
    // first, scaled so that a full-scale sine at a bin centre gives 1.0.
    void compute(const float* mono, float* magnitudes);

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

}  // namespace zel::playback
