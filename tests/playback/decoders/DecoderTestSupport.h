// Helpers shared by the decoder tests: reading a decoder to its end, an
// in-memory decoder, a noise signal, and simple signal measures.
#pragma once

#include "playback/Decoder.h"
#include "playback/output.h"
#include "tests/support/BestLag.h"

#include <algorithm>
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

inline std::vector<float> FirstChannel(const std::vector<float>& samples, int channels) {
    std::vector<float> out;
    for (size_t i = 0; i < samples.size(); i += channels) out.push_back(samples[i]);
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

// Plays stream at full volume on the no-sound device (BASS_Init(0, ...)
// done) and returns the interleaved stereo mix until the stream ends, or
// maxFrames.
inline std::vector<float> RenderUntilEnd(HSTREAM stream, size_t maxFrames) {
    BASS_ChannelSetAttributes(stream, -1, 100, -101);
    BASS_StreamPlay(stream, 1, 0);
    std::vector<float> mix;
    std::vector<float> block(2 * 4096);
    while (BASS_ChannelIsActive(stream) != 0 && mix.size() < 2 * maxFrames) {
        const uint32_t frames = BASS_Render(block.data(), 4096);
        mix.insert(mix.end(), block.begin(), block.begin() + 2 * frames);
        if (frames == 0) break;
    }
    return mix;
}

// Measures of one channel of interleaved stereo, over frames [begin, end).
constexpr double kMeasureRateHz = 44100.0;

// The amplitude of the tone at frequencyHz (exact over whole cycles).
inline double ToneAmplitude(const std::vector<float>& stereo, int side, double frequencyHz,
                            size_t begin, size_t end) {
    double re = 0.0;
    double im = 0.0;
    const double step = 2.0 * M_PI * frequencyHz / kMeasureRateHz;
    for (size_t frame = begin; frame < end && 2 * frame + 1 < stereo.size(); ++frame) {
        const double sample = stereo[2 * frame + static_cast<size_t>(side)];
        re += sample * std::cos(step * double(frame));
        im += sample * std::sin(step * double(frame));
    }
    return end > begin ? 2.0 * std::hypot(re, im) / double(end - begin) : 0.0;
}

// The frequency of the left channel's tone, from its rising zero crossings.
inline double ToneFrequency(const std::vector<float>& stereo, size_t begin, size_t end) {
    double first = -1.0;
    double last = -1.0;
    int cycles = -1;
    for (size_t frame = begin + 1; frame < end && 2 * frame < stereo.size(); ++frame) {
        const double before = stereo[2 * (frame - 1)];
        const double now = stereo[2 * frame];
        if (before < 0.0 && now >= 0.0) {
            last = double(frame - 1) + before / (before - now);
            if (first < 0.0) first = last;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * kMeasureRateHz / (last - first) : 0.0;
}

// The first frame of the first 10 ms window of the left channel in which
// the tone at frequencyHz is louder than the one at otherHz; 0 if none.
inline size_t FirstFrameDominatedBy(const std::vector<float>& stereo, double frequencyHz,
                                    double otherHz) {
    const size_t window = 441;
    for (size_t begin = 0; 2 * (begin + window) <= stereo.size(); begin += window) {
        if (ToneAmplitude(stereo, 0, frequencyHz, begin, begin + window) >
            ToneAmplitude(stereo, 0, otherHz, begin, begin + window)) {
            return begin;
        }
    }
    return 0;
}

// The last frame whose left sample is above -40 dBFS; 0 if none.
inline size_t LastSoundFrame(const std::vector<float>& stereo) {
    for (size_t frame = stereo.size() / 2; frame-- > 0;) {
        if (std::fabs(stereo[2 * frame]) > 0.01f) return frame;
    }
    return 0;
}

// Interleaved float frames held in memory, handed out as a Decoder.
class MemoryDecoder final : public playback::Decoder {
public:
    // One that runs anywhere is decoded by a waiting mix itself, so that its
    // ring is never short, however busy the machine.
    MemoryDecoder(std::vector<float> samples, uint32_t rateHz, int channels,
                  bool runsAnywhere = false)
        : m_samples(std::move(samples)),
          m_rateHz(rateHz),
          m_channels(channels),
          m_runsAnywhere(runsAnywhere) {}

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }
    bool runsAnywhere() const override { return m_runsAnywhere; }

    size_t read(float* out, size_t frames) override {
        const size_t left = (m_samples.size() - m_pos) / m_channels;
        const size_t n = frames < left ? frames : left;
        std::copy(m_samples.begin() + m_pos, m_samples.begin() + m_pos + n * m_channels, out);
        m_pos += n * m_channels;
        return n;
    }

    bool seek(uint64_t frame) override {
        if (frame * m_channels > m_samples.size()) return false;
        m_pos = static_cast<size_t>(frame) * m_channels;
        return true;
    }

private:
    std::vector<float> m_samples;
    size_t m_pos = 0;
    uint32_t m_rateHz;
    int m_channels;
    bool m_runsAnywhere;
};

}  // namespace zel::test
