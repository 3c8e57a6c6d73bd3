// Helpers shared by the decoder tests: reading a decoder to its end, an
// in-memory decoder, a noise signal, and simple signal measures.
#pragma once

#include "playback/Decoder.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zel::test {

// Reads until the decoder ends, chunkFrames at a time.
inline std::vector<float> ReadAll(playback::Decoder& decoder, size_t chunkFrames = 1000) {
    std::vector<float> all;
    std::vector<float> chunk(chunkFrames * static_cast<size_t>(decoder.channels()));
    for (;;) {
        const size_t frames = decoder.read(chunk.data(), chunkFrames);
        all.insert(all.end(), chunk.begin(), chunk.begin() + frames * decoder.channels());
        if (frames < chunkFrames) return all;
    }
}

// Deterministic noise: its autocorrelation has a single sharp peak, so a
// cross-correlation shows any misalignment at once.
inline std::vector<int16_t> Noise(uint32_t frames, int channels, uint32_t seed = 1) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    uint32_t state = seed;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
    }
    return samples;
}

inline std::vector<float> ToFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
    return out;
}

// Root mean square of the samples in [begin, end).
inline double Rms(const std::vector<float>& samples, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

// Index of the sample with the largest magnitude.
inline size_t PeakIndex(const std::vector<float>& samples) {
    size_t best = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > std::fabs(samples[best])) best = i;
    }
    return best;
}

// Interleaved float frames held in memory, handed out as a Decoder.
class MemoryDecoder final : public playback::Decoder {
public:
    MemoryDecoder(std::vector<float> samples, uint32_t rateHz, int channels)
        : m_samples(std::move(samples)), m_rateHz(rateHz), m_channels(channels) {}

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }

    size_t read(float* out, size_t frames) override {
        const size_t left = (m_samples.size() - m_pos) / m_channels;
        const size_t n = frames < left ? frames : left;
        std::copy(m_samples.begin() + m_pos, m_samples.begin() + m_pos + n * m_channels, out);
        m_pos += n * m_channels;
        return n;
    }

private:
    std::vector<float> m_samples;
    size_t m_pos = 0;
    uint32_t m_rateHz;
    int m_channels;
};

}  // namespace zel::test
