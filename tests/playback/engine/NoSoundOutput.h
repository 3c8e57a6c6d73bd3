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

    // A 16-bit WAVE file in the fixture's folder, opened as a stream.
    HSTREAM WaveStream(const std::string& name, const std::vector<int16_t>& samples,
                       uint32_t rateHz = kRateHz, int channels = 2) {
        const std::string path = dir.file(name);
        WriteWave16(path, samples, rateHz, channels);
        return BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    }

    TempDir dir;
};

// One channel of interleaved stereo.
inline std::vector<float> Channel(const std::vector<float>& stereo, int channel) {
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + channel];
    return out;
}

}  // namespace zel::test
