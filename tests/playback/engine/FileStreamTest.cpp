// File streams on bad input: refused when nothing can be decoded, played as
// far as it goes when the file is cut short.
#include "tests/playback/engine/NoSoundOutput.h"

#include <cmath>

namespace zel::test {
namespace {

using FileStream = NoSoundOutput;

// The level of a sine of amplitude 0.5.
const double kSineRms = 0.5 / std::sqrt(2.0);

double RmsFrom(const std::vector<float>& samples, size_t begin) {
    double energy = 0.0;
    for (size_t i = begin; i < samples.size(); ++i) energy += double(samples[i]) * samples[i];
    return std::sqrt(energy / double(samples.size() - begin));
}

TEST_F(FileStream, RefusesWhatItCannotOpenOrDecode) {
    WriteBytes(dir.file("empty"), {});
    std::vector<uint8_t> garbage(20000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + i / 13);
    WriteBytes(dir.file("garbage"), garbage);
    // A RIFF WAVE header whose fmt chunk names no channels.
    std::vector<uint8_t> wave;
    PutTag(wave, "RIFF");
    PutLe32(wave, 36 + 400);
    PutTag(wave, "WAVE");
    PutTag(wave, "fmt ");
    PutLe32(wave, 16);
    PutLe16(wave, 1);      // PCM
    PutLe16(wave, 0);      // channels: bad
    PutLe32(wave, 44100);
    PutLe32(wave, 176400);
    PutLe16(wave, 4);
    PutLe16(wave, 16);
    PutTag(wave, "data");
    PutLe32(wave, 400);
    wave.resize(wave.size() + 400);
    WriteBytes(dir.file("nochannels.wav"), wave);

    for (const char* name : {"missing", "empty", "garbage", "nochannels.wav"}) {
        EXPECT_EQ(BASS_StreamCreateFile(0, dir.file(name).c_str(), 0, 0, 0), 0u) << name;
    }
    EXPECT_EQ(BASS_StreamCreateFile(0, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(1, "in memory", 0, 9, 0), 0u);
}

// Cut in the middle of its data, a file plays what is there and ends.
TEST_F(FileStream, TruncatedFilesPlayToWhereTheyAreCut) {
    const auto signal = Sine(1000, 0.5, kRateHz, kRateHz, 2);
    WriteWave16(dir.file("full.wav"), signal, kRateHz, 2);
    WriteMp3(dir.file("full.mp3"), signal, kRateHz, 2, 128);
    for (const char* name : {"full.wav", "full.mp3"}) {
        SCOPED_TRACE(name);
        auto bytes = ReadBytes(dir.file(name));
        bytes.resize(bytes.size() / 2 + 3);
        const std::string cut = dir.file(std::string("cut-") + name);
        WriteBytes(cut, bytes);

        const HSTREAM stream = BASS_StreamCreateFile(0, cut.c_str(), 0, 0, 0);
        ASSERT_NE(stream, 0u);
        BASS_StreamPlay(stream, 1, 0);
        const auto mix = Render(kRateHz / 2 - 2000);
        EXPECT_NE(BASS_ChannelIsActive(stream), 0u);
        EXPECT_NEAR(RmsFrom(mix, mix.size() - 2000), kSineRms, 0.02);
        Render(4000);
        EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
        BASS_StreamFree(stream);
    }
}

// Damage in the middle of an MP3 is skipped: what follows still plays.
TEST_F(FileStream, DamagedMp3PlaysOnPastTheDamage) {
    const std::string path = dir.file("damaged.mp3");
    WriteMp3(path, Sine(1000, 0.5, kRateHz, kRateHz, 2), kRateHz, 2, 128);
    auto bytes = ReadBytes(path);
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 1500; ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    WriteBytes(path, bytes);

    const HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    BASS_StreamPlay(stream, 1, 0);
    Render(kRateHz * 8 / 10);
    EXPECT_NE(BASS_ChannelIsActive(stream), 0u);
    EXPECT_NEAR(RmsFrom(Render(2000), 0), kSineRms, 0.05);
    Render(kRateHz / 2);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
}

}  // namespace
}  // namespace zel::test
