// A FLAC, an Opus and an AAC encode of one WAVE, each linked with that WAVE
// and played from the start: every encode lines up with it to the frame in
// the rendered mix, from the gapless data the file carries alone, so the
// three play in lock-step with each other.
#include "tests/playback/engine/NoSoundOutput.h"
#include "tests/support/BestLag.h"
#include "tests/support/FfmpegEncode.h"

namespace zel::test {
namespace {

struct Encode {
    const char* encoder;
    const char* options;  // named .bin, the file's container comes from -f
};

class FfmpegLockStep : public NoSoundOutput, public ::testing::WithParamInterface<Encode> {};

TEST_P(FfmpegLockStep, EncodeLinesUpWithTheWaveItWasMadeFrom) {
    const Encode encode = GetParam();
    if (!HasFfmpegEncoder(encode.encoder)) GTEST_SKIP() << "no " << encode.encoder << " encoder";
    auto signal = Noise(2 * kRateHz, 4242);
    for (auto& sample : signal) sample = static_cast<int16_t>(sample / 4);
    const std::string source = dir.file("source.wav");
    WriteWave16(source, OnChannel(signal, 1), kRateHz, 2);
    const std::string path = dir.file("encode.bin");
    ASSERT_TRUE(FfmpegEncode(source, path, encode.encoder, encode.options));
    const HSTREAM wave = WaveStream("wave.wav", OnChannel(signal, 0));
    const HSTREAM encoded = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(encoded, 0u);
    const auto channels = PlayLinked(wave, encoded, kRateHz + 2400);
    EXPECT_EQ(BestLag(channels[0], channels[1], 1200), 0);
}

INSTANTIATE_TEST_SUITE_P(Encoders, FfmpegLockStep,
                         ::testing::Values(Encode{"flac", "-f flac"},
                                           Encode{"libopus", "-b:a 160k -f ogg"},
                                           Encode{"aac", "-b:a 192k -f mp4"}),
                         [](const auto& test) { return std::string(test.param.encoder); });

}  // namespace
}  // namespace zel::test
