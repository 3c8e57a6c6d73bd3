// Linked streams start together and stay on the same frame through block
// edges, pauses and different source rates and formats.
#include "tests/playback/engine/NoSoundOutput.h"

#include <cmath>

namespace zel::test {
namespace {

using LockStep = NoSoundOutput;

TEST_F(LockStep, LinkedStreamsOfOneFileRenderIdenticalSamples) {
    const auto samples = Noise(40000);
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

TEST_F(LockStep, PauseHoldsEveryPosition) {
    const auto samples = Noise(20000);
    const HSTREAM a = WaveStream("a.wav", samples);
    const HSTREAM b = WaveStream("b.wav", samples);
    BASS_ChannelSetLink(a, b);
    BASS_ChannelSetAttributes(b, -1, 0, -1);
    BASS_StreamPlay(a, 1, 0);

    const auto before = Render(3000);
    ASSERT_EQ(BASS_Pause(), 1);
    const auto paused = Render(2000);
    EXPECT_NE(BASS_ChannelIsActive(a), 0u);
    ASSERT_EQ(BASS_Start(), 1);
    const auto after = Render(3000);

    // Past the fades, which take their frames in turn.
    const size_t fade = 2 * kFadeFrames;
    for (size_t i = fade; i < paused.size(); ++i) ASSERT_EQ(paused[i], 0.0f);
    for (size_t i = 0; i < before.size(); ++i) ASSERT_FLOAT_EQ(before[i], samples[i] / 32768.0f);
    for (size_t i = fade; i < after.size(); ++i) {
        ASSERT_FLOAT_EQ(after[i], samples[before.size() + fade + i] / 32768.0f) << "sample " << i;
    }
}

// A click at 1.000 s in two files of different rates; the 44.1 kHz file
// carries it on the left, the resampled one on the right.
TEST_F(LockStep, ClickAtOneSecondLandsOnTheSameFrameAtEitherRate) {
    std::vector<int16_t> native(kRateHz * 2, 0);
    native[size_t{kRateHz}] = 32767;
    std::vector<int16_t> resampled(48000 * 2, 0);
    resampled[48000] = 32767;
    const HSTREAM a = WaveStream("a.wav", OnChannel(native, 0));
    const HSTREAM b = WaveStream("b.wav", OnChannel(resampled, 1), 48000);
    ASSERT_NE(b, 0u);
    const auto channels = PlayLinked(a, b, 2 * kRateHz);
    const auto& left = channels[0];
    const auto& right = channels[1];
    auto peak = [](const std::vector<float>& channel) {
        size_t best = 0;
        for (size_t i = 1; i < channel.size(); ++i) {
            if (std::fabs(channel[i]) > std::fabs(channel[best])) best = i;
        }
        return static_cast<long>(best);
    };
    EXPECT_EQ(peak(left), long{kRateHz});
    EXPECT_NEAR(peak(right), long{kRateHz}, 1);
    EXPECT_GT(right[peak(right)], 0.3f);
}

// An MP3 encoded from a WAVE, gapless-decoded, lines up with it: the
// WAVE plays on the left, the MP3 on the right, and their cross-correlation
// peaks at lag 0.
TEST_F(LockStep, Mp3LinesUpWithTheWaveItWasMadeFrom) {
    auto signal = Noise(3 * kRateHz, 777);
    for (auto& sample : signal) sample = static_cast<int16_t>(sample / 4);
    const std::string mp3 = dir.file("b.mp3");
    WriteMp3(mp3, OnChannel(signal, 1), kRateHz, 2, 128);
    const HSTREAM a = WaveStream("a.wav", OnChannel(signal, 0));
    const HSTREAM b = BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, 0);
    ASSERT_NE(b, 0u);
    const auto channels = PlayLinked(a, b, 2 * kRateHz);
    const auto& wave = channels[0];
    const auto& decoded = channels[1];
    constexpr long kMaxLag = 2000;
    long bestLag = kMaxLag + 1;
    double best = 0.0;
    for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        double sum = 0.0;
        for (long i = kMaxLag; i < long(wave.size()) - kMaxLag; i += 3) {
            sum += double(wave[i]) * decoded[i + lag];
        }
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 0);
}

}  // namespace
}  // namespace zel::test
