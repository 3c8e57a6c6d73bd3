// The formats read through FFmpeg, encoded here by the ffmpeg tool from one
// WAVE: each decodes to the WAVE's length and lines up with it to the frame;
// more channels fold to stereo; undecodable files are refused.
#include "analysis/InputFile.h"
#include "playback/FfmpegDecoder.h"
#include "playback/FileDecoder.h"
#include "tests/playback/decoders/DecoderTestSupport.h"
#include "tests/support/FfmpegEncode.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zel::test {
namespace {

using playback::OpenFileDecoder;

struct Encoding {
    const char* encoder;
    const char* extension;
    uint32_t rateHz;  // Opus runs at 48 kHz only
};

class FfmpegFormat : public ::testing::TestWithParam<Encoding> {};

// The encode is named .bin: the decoder is chosen by content alone.
std::string Encode(const TempDir& dir, const Encoding& encoding, const std::vector<int16_t>& pcm,
                   int channels, const std::string& options = std::string()) {
    WriteWave16(dir.file("source.wav"), pcm, encoding.rateHz, channels);
    const std::string target = dir.file(std::string("encode.") + encoding.extension);
    if (!FfmpegEncode(dir.file("source.wav"), target, encoding.encoder, options)) {
        return std::string();
    }
    const std::string bin = dir.file("encode.bin");
    WriteBytes(bin, ReadBytes(target));
    return bin;
}

// Exact length: FLAC, ALAC and WavPack are lossless, the MP4's edit list
// removes the AAC encoder's priming and padding, and the Ogg page's granule
// and the Opus header's pre-skip do the same for Opus.
TEST_P(FfmpegFormat, DecodesToTheSourceLengthInStepWithIt) {
    const Encoding encoding = GetParam();
    if (!HasFfmpegEncoder(encoding.encoder)) GTEST_SKIP() << "no " << encoding.encoder << " encoder";
    TempDir dir;
    const uint32_t frames = encoding.rateHz * 3 / 2;
    const auto pcm = Noise(frames, 2);
    const std::string path = Encode(dir, encoding, pcm, 2);
    ASSERT_FALSE(path.empty());

    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->rateHz(), encoding.rateHz);
    EXPECT_EQ(decoder->channels(), 2);
    const auto decoded = ReadAll(*decoder, 777);
    EXPECT_EQ(decoded.size() / 2, frames);
    EXPECT_EQ(BestLag(FirstChannel(ToFloat(pcm), 2), FirstChannel(decoded, 2), 1200), 0);
    const bool lossless = std::string(encoding.encoder) != "aac" &&
                          std::string(encoding.encoder) != "libopus";
    if (lossless) {
        EXPECT_EQ(decoded, ToFloat(pcm));
    }
}

// Every seek, forwards, backwards and to either end, plays on from the
// content frame asked for, to the bit (Opus, whose state is rebuilt from a
// pre-roll, to far below anything audible); the length is known up front.
TEST_P(FfmpegFormat, SeeksLandOnTheFrameAskedFor) {
    const Encoding encoding = GetParam();
    if (!HasFfmpegEncoder(encoding.encoder)) GTEST_SKIP() << "no " << encoding.encoder << " encoder";
    TempDir dir;
    const uint32_t frames = encoding.rateHz * 3;
    // AAC's noise substitution draws from the decoder's random generator,
    // which no seek can put back: the encode goes without it.
    const bool aac = std::string(encoding.encoder) == "aac";
    const std::string path = Encode(dir, encoding, Noise(frames, 2), 2, aac ? "-aac_pns 0" : "");
    ASSERT_FALSE(path.empty());
    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->lengthFrames(), frames);
    const auto whole = ReadAll(*decoder);
    ASSERT_EQ(whole.size(), 2u * frames);
    const float tolerance = std::string(encoding.encoder) == "libopus" ? 1e-4f : 0.0f;

    constexpr size_t kHeard = 3000;
    std::vector<float> heard(kHeard * 2);
    for (const uint32_t target : {frames / 2, 1105u, 1u, frames - 1000, 0u, 44101u, 44100u, 100u}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seek(target));
        const size_t got = decoder->read(heard.data(), kHeard);
        ASSERT_EQ(got, std::min<size_t>(kHeard, frames - target));
        float worst = 0.0f;
        for (size_t i = 0; i < 2 * got; ++i) {
            worst = std::max(worst, std::fabs(heard[i] - whole[2 * target + i]));
        }
        EXPECT_LE(worst, tolerance);
    }
    ASSERT_TRUE(decoder->seek(frames));
    EXPECT_EQ(decoder->read(heard.data(), kHeard), 0u);
    EXPECT_FALSE(decoder->seek(frames + 1));
}

INSTANTIATE_TEST_SUITE_P(Encoders, FfmpegFormat,
                         ::testing::Values(Encoding{"flac", "flac", 44100},
                                           Encoding{"libopus", "opus", 48000},
                                           Encoding{"aac", "m4a", 44100},
                                           Encoding{"alac", "m4a", 44100},
                                           Encoding{"wavpack", "wv", 44100}),
                         [](const auto& test) { return std::string(test.param.encoder); });

struct TagCase {
    const char* name;
    bool editList;
    const char* tag;  // LENGTH stands for the frames of content in hexadecimal
    bool trimmed;     // whether the tag or the edit list trims the stream
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class ItunesGaplessTag : public ::testing::TestWithParam<TagCase> {};

// An AAC in MP4 (ffmpeg's encoder primes 1024 frames) with an iTunes
// gapless tag: without an edit list the tag trims the priming and the
// padding, and seeks count from the content's start; beside an edit list
// that already trims them, or when it cannot be right, the tag is ignored
// and the stream plays as the container has it.
TEST_P(ItunesGaplessTag, TrimsOnlyWhereNothingElseDoes) {
    const TagCase& c = GetParam();
    if (!HasFfmpegEncoder("aac")) GTEST_SKIP() << "no aac encoder";
    TempDir dir;
    constexpr uint32_t kFrames = 44100 * 3 / 2;
    constexpr int kPriming = 1024;
    std::string tag = c.tag;
    char length[17];
    std::snprintf(length, sizeof length, "%016X", kFrames);
    if (const size_t at = tag.find("LENGTH"); at != std::string::npos) tag.replace(at, 6, length);
    std::string options = "-aac_pns 0 " + Mp4TagOptions("iTunSMPB", tag);
    if (!c.editList) options += " -use_editlist 0";
    const auto pcm = Noise(kFrames, 2);
    const std::string path = Encode(dir, {"aac", "m4a", 44100}, pcm, 2, options);
    ASSERT_FALSE(path.empty());

    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    const auto whole = ReadAll(*decoder, 777);
    const uint64_t frames = c.trimmed ? kFrames : std::stoull(FfprobeValue(path, "duration_ts"));
    EXPECT_EQ(decoder->lengthFrames(), frames);
    EXPECT_EQ(whole.size() / 2, frames);
    EXPECT_EQ(BestLag(FirstChannel(ToFloat(pcm), 2), FirstChannel(whole, 2), 1200),
              c.trimmed ? 0 : kPriming);
    if (!c.trimmed) return;

    std::vector<float> heard(2 * 3000);
    for (const uint32_t target : {0u, 1u, 1105u, kFrames / 2}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seek(target));
        ASSERT_EQ(decoder->read(heard.data(), 3000), 3000u);
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), whole.begin() + 2 * target));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItunesGaplessTag,
    ::testing::Values(
        TagCase{"WithoutEditList", false, " 00000000 00000400 000001CA LENGTH", true},
        // Apple's priming of 2112 frames and a length short enough to fit
        // inside the stream that the edit list has trimmed already.
        TagCase{"BesideAnEditList", true, " 00000000 00000840 000001CA 0000000000008000", true},
        TagCase{"Garbage", false, "gapless LENGTH", false},
        TagCase{"NotHexadecimal", false, " 00000000 0000040G 000001CA LENGTH", false},
        TagCase{"LongerThanTheStream", false, " 00000000 00000400 000001CA 0000000000100000",
                false}),
    [](const auto& test) { return std::string(test.param.name); });

// The packets of an AAC of a steady tone hold bytes that libmpg123 takes
// for MPEG frame headers: played as MPEG, it lasted a few hundred frames.
TEST(FfmpegDecoder, AnAacOfAToneIsNotTakenForMpeg) {
    if (!HasFfmpegEncoder("aac")) GTEST_SKIP() << "no aac encoder";
    TempDir dir;
    const std::string path =
        Encode(dir, {"aac", "m4a", 44100}, Sine(500.0, 0.9, 44100, 44100, 2), 2, "-b:a 192k");
    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->lengthFrames(), 44100u);
    EXPECT_EQ(ReadAll(*decoder).size(), 2u * 44100);
}

TEST(FfmpegDecoder, MonoStaysMono) {
    if (!HasFfmpegEncoder("flac")) GTEST_SKIP() << "no flac encoder";
    TempDir dir;
    const auto pcm = Sine(440.0, 0.5, 44100, 4410, 1);
    const std::string path = Encode(dir, {"flac", "flac", 44100}, pcm, 1);
    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->channels(), 1);
    EXPECT_EQ(ReadAll(*decoder), ToFloat(pcm));
}

// 5.1 in WAVE order (FL FR FC LFE, two surrounds), each channel its own
// tone: the front pair on its side, centre and surrounds at -3 dB, LFE
// dropped, all scaled by 1 / (1 + 2 x 0.707) so that the fold cannot clip.
TEST(FfmpegDecoder, FoldsFivePointOneToStereo) {
    if (!HasFfmpegEncoder("flac")) GTEST_SKIP() << "no flac encoder";
    TempDir dir;
    const double tones[6] = {300, 500, 700, 900, 1100, 1300};
    const uint32_t frames = 44100;
    std::vector<int16_t> pcm(frames * 6);
    for (int channel = 0; channel < 6; ++channel) {
        const auto tone = Sine(tones[channel], 0.5, 44100, frames, 1);
        for (uint32_t f = 0; f < frames; ++f) pcm[f * 6 + channel] = tone[f];
    }
    const std::string path = Encode(dir, {"flac", "flac", 44100}, pcm, 6);
    auto decoder = OpenFileDecoder(path);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->channels(), 2);
    const auto stereo = ReadAll(*decoder);
    ASSERT_EQ(stereo.size(), 2u * frames);

    const double minus3 = std::sqrt(0.5);
    const double scale = 0.5 / (1.0 + 2.0 * minus3);
    const double left[6] = {scale, 0, minus3 * scale, 0, minus3 * scale, 0};
    const double right[6] = {0, scale, minus3 * scale, 0, 0, minus3 * scale};
    for (int channel = 0; channel < 6; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(ToneAmplitude(stereo, 0, tones[channel], 0, frames), left[channel], 1e-3);
        EXPECT_NEAR(ToneAmplitude(stereo, 1, tones[channel], 0, frames), right[channel], 1e-3);
    }
}

// A FLAC whose every frame is gone: the container opens, nothing decodes.
TEST(FfmpegDecoder, RefusesAFileWhoseFramesDoNotDecode) {
    if (!HasFfmpegEncoder("flac")) GTEST_SKIP() << "no flac encoder";
    TempDir dir;
    const std::string path =
        Encode(dir, {"flac", "flac", 44100}, Noise(44100, 2), 2);
    auto bytes = ReadBytes(path);
    // fLaC, then the STREAMINFO block's 4-byte header and 34 bytes.
    for (size_t i = 4 + 4 + 34; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    WriteBytes(path, bytes);
    EXPECT_EQ(OpenFileDecoder(path), nullptr);

    InputFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(playback::OpenFfmpegDecoder(::fileno(file.stream())), nullptr);
}

TEST(FfmpegDecoder, RefusesFormatsItIsNotFor) {
    TempDir dir;
    WriteMp3(dir.file("a.mp3"), Noise(4410, 2), 44100, 2, 128);
    WriteOgg(dir.file("a.ogg"), Noise(4410, 2), 44100, 2);
    WriteBytes(dir.file("junk"), std::vector<uint8_t>(5000, 0x5a));
    for (const char* name : {"a.mp3", "a.ogg", "junk"}) {
        SCOPED_TRACE(name);
        InputFile file;
        ASSERT_TRUE(file.open(dir.file(name)));
        EXPECT_EQ(playback::OpenFfmpegDecoder(::fileno(file.stream())), nullptr);
    }
}

}  // namespace
}  // namespace zel::test
