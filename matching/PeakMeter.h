// Sample peak, true peak (4x oversampled) and full-scale sample count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::matching {

class PeakMeter {
public:
    // The largest 16-bit sample: a decoder's full scale.
    static constexpr float kFullScale = 32767.0f / 32768.0f;

    explicit PeakMeter(int channels);

    // Interleaved frames, channels samples each.
    void add(const float* frames, size_t count);

    double samplePeak() const { return m_samplePeak; }  // linear, 1.0 = full scale
    double truePeak() const { return m_truePeak; }      // linear
    uint64_t fullScaleSamples() const { return m_fullScale; }

private:
    void countFullScale(const float* samples, size_t count);
    void oversample(size_t samples);

    int m_channels;
    double m_samplePeak = 0.0;
    double m_truePeak = 0.0;
    uint64_t m_fullScale = 0;
    // Interleaved: the last frames of the previous block, then this block,
    // then room for the interpolation to read a whole stretch past its end.
    std::vector<float> m_window;
};

}  // namespace zel::matching
