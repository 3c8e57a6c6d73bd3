// Spectrum data: the FFT of the last frames a stream sent to the output,
// taken before its volume.
#include "tests/playback/engine/NoSoundOutput.h"

#include <algorithm>

namespace zel::test {
namespace {

using SpectrumData = NoSoundOutput;

constexpr size_t kBin = 32;
// 32 * 44100 / 512 = 2756.25 Hz. A sine there completes exactly 32 cycles in the 512 frames, so
// its peak sits on one bin and isn't shared with a neighbour.
constexpr double kBinCentreHz = kBin * 44100.0 / 512;

TEST_F(SpectrumData, SinePeaksAtItsBinWithItsAmplitudeEvenWhenSilent) {
    const HSTREAM loud = WaveStream("a.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 2));
    const HSTREAM muted = WaveStream("b.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 1), kRateHz, 1);
    BASS_ChannelSetLink(loud, muted);
    // Only the middle value, the volume, is set, to 0; -1 leaves the other two as they are. The
    // stream is silent in the mix, yet must show the same peak as the loud one.
    BASS_ChannelSetAttributes(muted, -1, 0, -1);
    BASS_StreamPlay(loud, 1, 0);
    // Well over 512 frames, so the window holds nothing but the sine.
    Render(3000);

    for (HSTREAM stream : {loud, muted}) {
        SCOPED_TRACE(stream);
        float magnitudes[256] = {};
        ASSERT_EQ(BASS_ChannelGetData(stream, magnitudes, BASS_DATA_FFT512), 1024u);
        const size_t peak = std::max_element(magnitudes, magnitudes + 256) - magnitudes;
        EXPECT_EQ(peak, kBin);
        EXPECT_NEAR(magnitudes[kBin], 0.5f, 0.01f);
        // Eight bins away next to nothing may remain, which rules out a spectrum that is high
        // everywhere.
        EXPECT_LT(magnitudes[kBin + 8], 0.01f);
    }
}

TEST_F(SpectrumData, StreamThatHasNotPlayedShowsNothing) {
    const HSTREAM stream = WaveStream("a.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 2));
    float magnitudes[256];
    // Filled with ones, so that the zeros checked below must have been written by the call.
    std::fill(magnitudes, magnitudes + 256, 1.0f);
    ASSERT_EQ(BASS_ChannelGetData(stream, magnitudes, BASS_DATA_FFT512), 1024u);
    for (float magnitude : magnitudes) ASSERT_EQ(magnitude, 0.0f);
}

TEST_F(SpectrumData, OtherRequestsAreRefused) {
    const HSTREAM stream = WaveStream("a.wav", Sine(kBinCentreHz, 0.5, kRateHz, kRateHz, 2));
    float magnitudes[256];
    // Anything but the FFT request is refused, as is a null buffer. The error value is -1 as an
    // unsigned number, which can't be mistaken for a byte count.
    EXPECT_EQ(BASS_ChannelGetData(stream, magnitudes, 1024), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ChannelGetData(stream, nullptr, BASS_DATA_FFT512), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zel::test
