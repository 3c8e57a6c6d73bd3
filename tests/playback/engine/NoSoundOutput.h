// A test fixture that runs the output library on its no-sound device, and
// helpers to read the rendered mix.
#pragma once

#include "playback/output.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

class NoSoundOutput : public ::testing::Test {
protected:
    static constexpr uint32_t kRateHz = 44100;
    // Pause and stop fade out over the next 5 ms, resuming fades in as long.
    static constexpr uint32_t kFadeFrames = kRateHz * 5 / 1000;

    void SetUp() override {
        ASSERT_EQ(BASS_Init(0, kRateHz, 0, nullptr), 1);
        ASSERT_EQ(BASS_Start(), 1);
    }
    void TearDown() override { BASS_Free(); }

    // The next frames of the mix, interleaved stereo.
    static std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(size_t{frames} * 2);
        EXPECT_EQ(BASS_Render(out.data(), frames), frames);
        return out;
    }

    // Plays `linked` with `master`, each at full gain, and returns the left
    // and the right channel of the next frames.
    static std::vector<std::vector<float>> PlayLinked(HSTREAM master, HSTREAM linked, uint32_t frames) {
        EXPECT_EQ(BASS_ChannelSetLink(master, linked), 1);
        EXPECT_EQ(BASS_StreamPlay(master, 1, 0), 1);
        const auto mix = Render(frames);
        std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i) {
            channels[0][i] = mix[2 * i];
            channels[1][i] = mix[2 * i + 1];
        }
        return channels;
    }

    // A 16-bit WAVE file in the fixture's folder, opened as a stream.
    HSTREAM WaveStream(const std::string& name, const std::vector<int16_t>& samples,
                       uint32_t rateHz = kRateHz, int channels = 2) {
        const std::string path = dir.file(name);
        WriteWave16(path, samples, rateHz, channels);
        return BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    }

    TempDir dir;
};

// Full-scale noise that differs from sample to sample, so that any offset
// between two copies shows.
inline std::vector<int16_t> Noise(uint32_t samples, uint32_t seed = 12345) {
    std::vector<int16_t> out(samples);
    for (auto& sample : out) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(seed >> 16);
    }
    return out;
}

// Stereo frames carrying mono on one channel and silence on the other.
inline std::vector<int16_t> OnChannel(const std::vector<int16_t>& mono, int channel) {
    std::vector<int16_t> stereo(mono.size() * 2, 0);
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i + channel] = mono[i];
    return stereo;
}

}  // namespace zel::test
