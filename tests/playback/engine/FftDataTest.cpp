// Spectrum data: the FFT of the last frames a stream sent to the output,
// taken before its volume.
#include "tests/playback/engine/NoSoundOutput.h"

#include <algorithm>

namespace zel::test {
namespace {

using SpectrumData = NoSoundOutput;

constexpr size_t kBin = 32;
constexpr double kBinCentreHz = kBin * 44100.0 / 512;

// Three linked streams of a sine of amplitude 0.5 at a bin centre: on both
// channels, on the left only (the channel average halves it), and mono; the
// last two play at volume 0 and still show their spectrum.
TEST_F(SpectrumData, SinePeaksAtItsBinWithTheChannelAverageOfItsAmplitude) {
    const auto mono = Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 1);
    const HSTREAM both = WaveStream("both.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 2));
    const HSTREAM left = WaveStream("left.wav", OnChannel(mono, 0));
    const HSTREAM single = WaveStream("mono.wav", mono, kRateHz, 1);
    BASS_ChannelSetLink(both, left);
    BASS_ChannelSetLink(both, single);
    BASS_ChannelSetAttributes(left, -1, 0, -1);
    BASS_ChannelSetAttributes(single, -1, 0, -1);
    BASS_StreamPlay(both, 1, 0);
    Render(3000);

    const struct {
        HSTREAM stream;
        float magnitude;
    } cases[] = {{both, 0.5f}, {left, 0.25f}, {single, 0.5f}};
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.stream);
        float magnitudes[zel::kSpectrumBins] = {};
        ASSERT_EQ(BASS_ChannelGetData(expected.stream, magnitudes, BASS_DATA_FFT512), 1024u);
        const size_t peak = std::max_element(magnitudes, magnitudes + zel::kSpectrumBins) - magnitudes;
        EXPECT_EQ(peak, kBin);
        EXPECT_NEAR(magnitudes[kBin], expected.magnitude, 0.02f * expected.magnitude);
        EXPECT_LT(magnitudes[kBin + 8], 0.01f);
    }
}

TEST_F(SpectrumData, StreamThatHasNotPlayedShowsNothing) {
    const HSTREAM stream = WaveStream("a.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 2));
    float magnitudes[zel::kSpectrumBins];
    std::fill(magnitudes, magnitudes + zel::kSpectrumBins, 1.0f);
    ASSERT_EQ(BASS_ChannelGetData(stream, magnitudes, BASS_DATA_FFT512), 1024u);
    for (float magnitude : magnitudes) ASSERT_EQ(magnitude, 0.0f);
}

TEST_F(SpectrumData, OtherRequestsAreRefused) {
    const HSTREAM stream = WaveStream("a.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 2));
    float magnitudes[zel::kSpectrumBins];
    EXPECT_EQ(BASS_ChannelGetData(stream, magnitudes, 1024), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ChannelGetData(stream, nullptr, BASS_DATA_FFT512), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zel::test
