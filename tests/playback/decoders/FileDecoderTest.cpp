// File decoders: MPEG audio through libmpg123, RIFF WAVE through libsndfile,
// and the content-based choice between them, on good and damaged files.
#include "analysis/InputFile.h"
#include "playback/FileDecoder.h"
#include "playback/Resampler.h"
#include "playback/WaveDecoder.h"
#include "tests/playback/decoders/DecoderTestSupport.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zel::test {
namespace {

using playback::OpenFileDecoder;

TEST(MpegDecoder, GaplessMp3LinesUpWithItsSourceWave) {
    TempDir dir;
    const auto pcm = Noise(44100, 2);
    WriteWave16(dir.file("a.wav"), pcm, 44100, 2);
    WriteMp3(dir.file("a.mp3"), pcm, 44100, 2, 192);

    auto wave = OpenFileDecoder(dir.file("a.wav"));
    auto mp3 = OpenFileDecoder(dir.file("a.mp3"));
    ASSERT_TRUE(wave && mp3);
    EXPECT_EQ(mp3->rateHz(), 44100u);
    EXPECT_EQ(mp3->channels(), 2);
    const auto waveSamples = ReadAll(*wave);
    const auto mp3Samples = ReadAll(*mp3);
    EXPECT_EQ(waveSamples, ToFloat(pcm));
    EXPECT_NEAR(double(mp3Samples.size() / 2), 44100.0, 1.0);
    EXPECT_EQ(BestLag(FirstChannel(waveSamples, 2), FirstChannel(mp3Samples, 2), 100), 0);
}

struct MpegCase {
    const char* name;
    uint32_t rateHz;
    int channels;
    int bitrateKbps;
};

class MpegFormats : public testing::TestWithParam<MpegCase> {};

// MPEG-1, MPEG-2 and MPEG-2.5 layer III, mono and stereo: decoded at the
// file's own rate and channel count, full length, level kept.
TEST_P(MpegFormats, DecodesAtNativeRateWithLevelKept) {
    const MpegCase& c = GetParam();
    TempDir dir;
    const uint32_t frames = c.rateHz / 2;
    WriteMp3(dir.file("s.mp3"), Sine(c.rateHz / 40.0, 0.5, c.rateHz, frames, c.channels),
             c.rateHz, c.channels, c.bitrateKbps);

    auto decoder = OpenFileDecoder(dir.file("s.mp3"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->rateHz(), c.rateHz);
    EXPECT_EQ(decoder->channels(), c.channels);
    const auto samples = ReadAll(*decoder, 777);
    EXPECT_NEAR(double(samples.size() / c.channels), frames, 1.0);
    EXPECT_NEAR(Rms(samples, samples.size() / 4, samples.size() * 3 / 4), 0.5 / std::sqrt(2.0),
                0.02);
}

INSTANTIATE_TEST_SUITE_P(, MpegFormats,
                         testing::Values(MpegCase{"Mpeg1Stereo44100", 44100, 2, 128},
                                         MpegCase{"Mpeg1Mono48000", 48000, 1, 96},
                                         MpegCase{"Mpeg2Stereo22050", 22050, 2, 64},
                                         MpegCase{"Mpeg25Mono11025", 11025, 1, 32},
                                         MpegCase{"Mpeg25Mono8000", 8000, 1, 24}),
                         [](const auto& p) { return std::string(p.param.name); });

// Writes samples through libsndfile in the given container and codec. A
// float file gets them scaled to full scale 1.0, as float WAVE holds them
// (libsndfile stores shorts unscaled unless told).
void WriteSndfile(const std::string& path, int format, const std::vector<int16_t>& samples,
                  uint32_t rateHz, int channels) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rateHz);
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(samples.size() / channels);
    EXPECT_EQ(sf_writef_short(file, samples.data(), frames), frames);
    sf_close(file);
}

struct WaveCase {
    const char* name;
    int format;
    int channels;
    double tolerance;       // largest sample error, full scale 1.0
    uint32_t settleFrames;  // not compared: IMA ADPCM starts at its smallest step
};

class WaveCodecs : public testing::TestWithParam<WaveCase> {};

TEST_P(WaveCodecs, DecodesEverySampleClose) {
    const WaveCase& c = GetParam();
    TempDir dir;
    const uint32_t frames = 4000;
    const auto pcm = Sine(441.0, 0.5, 22050, frames, c.channels);
    WriteSndfile(dir.file("w.wav"), c.format, pcm, 22050, c.channels);

    auto decoder = OpenFileDecoder(dir.file("w.wav"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->rateHz(), 22050u);
    EXPECT_EQ(decoder->channels(), c.channels);
    const auto samples = ReadAll(*decoder, 333);
    // ADPCM pads its last block with silence.
    ASSERT_GE(samples.size(), pcm.size());
    EXPECT_LT(samples.size(), pcm.size() + 2048u * c.channels);
    double worst = 0.0;
    for (size_t i = c.settleFrames * c.channels; i < pcm.size(); ++i) {
        worst = std::max(worst, std::fabs(double(samples[i]) - pcm[i] / 32768.0));
    }
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    , WaveCodecs,
    testing::Values(WaveCase{"Pcm16Stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1e-6, 0},
                    WaveCase{"Pcm24Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 1e-6, 0},
                    WaveCase{"Pcm8Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1.0 / 128, 0},
                    WaveCase{"FloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1e-6, 0},
                    WaveCase{"ImaAdpcmStereo", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 0.05, 16},
                    WaveCase{"MsAdpcmMono", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 0.05, 0},
                    WaveCase{"MuLawMono", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 0.02, 0},
                    WaveCase{"ExtensiblePcm16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 1e-6, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// What libsndfile's own plain decoding gives: shorts, one block at a time.
std::vector<float> PlainSndfileDecode(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << sf_strerror(nullptr);
        return {};
    }
    std::vector<int16_t> all(static_cast<size_t>(info.frames) * info.channels);
    all.resize(static_cast<size_t>(sf_readf_short(file, all.data(), info.frames)) * info.channels);
    sf_close(file);
    return ToFloat(all);
}

// What sox decodes of path (16-bit), or nothing when there is no sox.
std::vector<float> SoxDecode(const std::string& path, const std::string& raw) {
    const std::string command = "sox '" + path + "' -t raw -e signed -b 16 -L '" + raw + "'";
    if (std::system("command -v sox >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0) {
        return {};
    }
    const auto bytes = ReadBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return ToFloat(samples);
}

// GSM 6.10 in WAVE (Microsoft's 65-byte blocks of 320 samples): the decoder
// plays what libsndfile's plain decoding and sox give, from frame 0, and the
// output library plays that, resampled to 44.1 kHz, from its first frame.
TEST(WaveDecoder, GsmPlaysWhatPlainDecodersGiveFromFrameZero) {
    TempDir dir;
    const std::string path = dir.file("gsm.wav");
    auto pcm = Sine(310.0, 0.4, 8000, 3 * 8000, 1);
    const auto noise = Noise(3 * 8000, 1);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] += noise[i] / 4;
    WriteSndfile(path, SF_FORMAT_WAV | SF_FORMAT_GSM610, pcm, 8000, 1);
    const auto oracle = PlainSndfileDecode(path);
    ASSERT_GE(oracle.size(), pcm.size());

    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->rateHz(), 8000u);
    EXPECT_EQ(decoder->channels(), 1);
    EXPECT_EQ(ReadAll(*decoder, 777), oracle);

    // sox ends at the fact chunk's sample count, libsndfile at the last
    // whole block.
    const auto sox = SoxDecode(path, dir.file("gsm.raw"));
    if (!sox.empty()) {
        ASSERT_EQ(sox.size(), pcm.size());
        EXPECT_TRUE(std::equal(sox.begin(), sox.end(), oracle.begin()));
    }

    auto resampled = playback::ResampleTo(std::make_unique<MemoryDecoder>(oracle, 8000, 1), 44100);
    ASSERT_TRUE(resampled);
    const auto expected = ReadAll(*resampled);
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    BASS_Start();
    const HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    EXPECT_NE(stream, 0u);
    const auto mix = stream ? RenderUntilEnd(stream, 2 * expected.size()) : std::vector<float>();
    BASS_Free();
    const auto left = FirstChannel(mix, 2);
    ASSERT_GE(left.size(), expected.size());
    size_t firstDifference = expected.size();
    for (size_t i = 0; i < expected.size() && firstDifference == expected.size(); ++i) {
        if (std::fabs(left[i] - expected[i]) > 1e-6f) firstDifference = i;
    }
    EXPECT_EQ(firstDifference, expected.size())
        << "the output differs from frame " << firstDifference;
}

TEST(WaveDecoder, RefusesOtherContainersAndMoreThanTwoChannels) {
    TempDir dir;
    WriteSndfile(dir.file("a.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                 Sine(440, 0.5, 8000, 800, 2), 8000, 2);
    WriteSndfile(dir.file("six.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                 Sine(440, 0.5, 8000, 800, 6), 8000, 6);
    InputFile aiff;
    ASSERT_TRUE(aiff.open(dir.file("a.aiff")));
    EXPECT_FALSE(playback::OpenWaveDecoder(::fileno(aiff.stream())));
    EXPECT_FALSE(OpenFileDecoder(dir.file("a.aiff")));
    EXPECT_FALSE(OpenFileDecoder(dir.file("six.wav")));
}

TEST(FileDecoder, RefusesWhatIsNotDecodableAudio) {
    TempDir dir;
    std::vector<uint8_t> noise(20000);
    uint32_t state = 7;
    for (auto& b : noise) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    WriteBytes(dir.file("noise.bin"), noise);
    WriteBytes(dir.file("empty"), {});
    const std::string text = "This is a plain text file, not audio.\n";
    WriteBytes(dir.file("text.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    // A RIFF WAVE whose only chunk is garbage.
    std::vector<uint8_t> badWave;
    PutTag(badWave, "RIFF");
    PutLe32(badWave, 28);
    PutTag(badWave, "WAVE");
    PutTag(badWave, "fmt ");
    PutLe32(badWave, 16);
    badWave.insert(badWave.end(), 16, 0xFF);  // format tag, channels, rate...: all bad
    WriteBytes(dir.file("bad.wav"), badWave);

    for (const char* name : {"noise.bin", "empty", "text.txt", "bad.wav", "missing.mp3"}) {
        EXPECT_FALSE(OpenFileDecoder(dir.file(name))) << name;
    }
    EXPECT_FALSE(OpenFileDecoder(dir.path()));
}

TEST(FileDecoder, TruncatedFilesPlayWhatTheyHoldThenEnd) {
    TempDir dir;
    const auto pcm = Sine(1000, 0.5, 44100, 44100, 2);
    WriteWave16(dir.file("full.wav"), pcm, 44100, 2);
    WriteMp3(dir.file("full.mp3"), pcm, 44100, 2, 128);
    for (const char* name : {"full.wav", "full.mp3"}) {
        auto bytes = ReadBytes(dir.file(name));
        bytes.resize(bytes.size() / 2 + 333);  // cut inside a sample and an MPEG frame
        WriteBytes(dir.file("cut"), bytes);

        auto decoder = OpenFileDecoder(dir.file("cut"));
        ASSERT_TRUE(decoder) << name;
        const auto samples = ReadAll(*decoder);
        EXPECT_NEAR(double(samples.size()) / pcm.size(), 0.5, 0.05) << name;
        float after[64];
        EXPECT_EQ(decoder->read(after, 32), 0u) << name;
    }
}

TEST(MpegDecoder, SkipsADamagedMiddleAndGoesOn) {
    TempDir dir;
    const auto pcm = Sine(1000, 0.5, 44100, 88200, 2);
    WriteMp3(dir.file("good.mp3"), pcm, 44100, 2, 128);
    auto bytes = ReadBytes(dir.file("good.mp3"));
    uint32_t state = 3;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    WriteBytes(dir.file("damaged.mp3"), bytes);

    auto decoder = OpenFileDecoder(dir.file("damaged.mp3"));
    ASSERT_TRUE(decoder);
    const auto samples = ReadAll(*decoder);
    // About 3000 bytes of 128 kbit/s are lost (under 0.2 s of 2 s), and the
    // last quarter of the file still plays the sine.
    EXPECT_GT(samples.size(), pcm.size() * 85 / 100);
    EXPECT_NEAR(Rms(samples, samples.size() * 3 / 4, samples.size() - 4000), 0.5 / std::sqrt(2.0),
                0.02);
}

// Two files joined, the second at another rate and channel count: its
// frames cannot play in this stream's format and are dropped, not played as
// the first file's format.
TEST(MpegDecoder, JoinedFileInAnotherFormatIsDropped) {
    TempDir dir;
    WriteMp3(dir.file("a.mp3"), Sine(1000, 0.5, 44100, 44100, 2), 44100, 2, 128);
    WriteMp3(dir.file("b.mp3"), Sine(300, 0.9, 22050, 44100, 1), 22050, 1, 64);
    auto bytes = ReadBytes(dir.file("a.mp3"));
    const auto second = ReadBytes(dir.file("b.mp3"));
    bytes.insert(bytes.end(), second.begin(), second.end());
    WriteBytes(dir.file("joined.mp3"), bytes);

    auto decoder = OpenFileDecoder(dir.file("joined.mp3"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->rateHz(), 44100u);
    EXPECT_EQ(decoder->channels(), 2);
    const auto samples = ReadAll(*decoder);
    EXPECT_NEAR(double(samples.size() / 2), 44100.0, 1152.0);
    EXPECT_NEAR(Rms(samples, 0, samples.size()), 0.5 / std::sqrt(2.0), 0.02);
}

}  // namespace
}  // namespace zel::test
