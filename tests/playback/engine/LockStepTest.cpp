// Linked streams start together and stay on the same frame through
// switches, pauses and different source rates.
#include "tests/playback/engine/NoSoundOutput.h"

#include <cmath>

namespace zel::test {
namespace {

using LockStep = NoSoundOutput;

// Full-scale noise that differs from frame to frame, so that any offset
// between two copies shows.
std::vector<int16_t> Noise(uint32_t frames) {
    std::vector<int16_t> samples(size_t{frames} * 2);
    uint32_t state = 12345;
    for (auto& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(state >> 16);
    }
    return samples;
}

TEST_F(LockStep, LinkedStreamsOfOneFileRenderIdenticalSamples) {
    const auto samples = Noise(20000);
    const HSTREAM a = WaveStream("a.wav", samples);
    const HSTREAM b = WaveStream("b.wav", samples);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    BASS_ChannelSetAttributes(a, -1, 100, -1);
    BASS_ChannelSetAttributes(b, -1, 50, -1);
    ASSERT_EQ(BASS_StreamPlay(a, 1, 0), 1);

    // Rendered in uneven pieces, so that block edges fall everywhere.
    std::vector<float> mix;
    for (uint32_t frames : {1u, 333u, 4096u, 1500u, 7000u, 5000u}) {
        const auto piece = Render(frames);
        mix.insert(mix.end(), piece.begin(), piece.end());
    }
    for (size_t i = 0; i < mix.size(); ++i) {
        ASSERT_FLOAT_EQ(mix[i], 1.5f * samples[i] / 32768.0f) << "sample " << i;
    }
}

}  // namespace
}  // namespace zel::test
