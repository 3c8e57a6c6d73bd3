// Information lines of the formats read through FFmpeg, against ffprobe's
// reading of the same encodes; content decides the type, never the name.
#include "tests/analysis/ProbeHelpers.h"
#include "tests/support/FfmpegEncode.h"

#include <gtest/gtest.h>

#include <random>

namespace zel::test {
namespace {

struct InfoCase {
    const char* name;
    const char* encoder;
    const char* options;
    const char* file;
    const char* line;  // the information line begins with it
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// 3.5 s of a tone over noise at 48 kHz (Opus's own rate), six channels.
std::string SourceWave(const TempDir& dir) {
    std::vector<int16_t> samples = Sine(440, 0.3, 48000, 48000 * 7 / 2, 6);
    std::mt19937 rng(3);
    for (int16_t& s : samples) s = static_cast<int16_t>(s + static_cast<int32_t>(rng() % 4000) - 2000);
    WriteWave16(dir.file("source.wav"), samples, 48000, 6);
    return dir.file("source.wav");
}

std::string Mb(uint64_t bytes) {
    const uint64_t mib = uint64_t{1} << 20;
    const uint64_t hundredths = (bytes % mib) * 100 / mib;
    return std::to_string(bytes / mib) + "." + (hundredths < 10 ? "0" : "") +
           std::to_string(hundredths) + "Mb";
}

class FfmpegInfoTest : public testing::TestWithParam<InfoCase> {};

TEST_P(FfmpegInfoTest, MatchesFfprobe) {
    const InfoCase& c = GetParam();
    if (!HasFfmpegEncoder(c.encoder)) GTEST_SKIP() << "no " << c.encoder << " encoder";
    const TempDir dir;
    const std::string encoded = dir.file(c.file);
    ASSERT_TRUE(FfmpegEncode(SourceWave(dir), encoded, c.encoder, c.options));
    const std::string path = dir.file("renamed.mp3");
    WriteBytes(path, ReadBytes(encoded));

    const CAudioFileInfo info = ProbePath(path);
    EXPECT_EQ(info.GetType(), kTypeFfmpeg);
    std::string bitRate = FfprobeValue(path, "bit_rate");
    if (bitRate == "N/A") bitRate = FfprobeValue(path, "format=bit_rate");
    const std::string seconds = FfprobeValue(path, "format=duration");
    const auto duration = static_cast<uint32_t>(std::stod(seconds));  // under 10 s
    const std::string expected = std::string(c.line) + std::to_string(std::stol(bitRate) / 1000) +
                                 "kbps | " + FfprobeValue(path, "sample_rate") + "Hz | " +
                                 Mb(ReadBytes(path).size()) + " | 0:0" + std::to_string(duration);
    EXPECT_EQ(info.m_strInfo, expected);
    EXPECT_EQ(info.m_nChannels, std::stoi(FfprobeValue(path, "channels")));
    if (info.m_nChannels > 2) {
        EXPECT_EQ(info.m_strLayout, FfprobeValue(path, "channel_layout"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encodes, FfmpegInfoTest,
    testing::Values(InfoCase{"Flac", "flac", "-ac 2", "a.flac", "FLAC | Stereo | "},
                    InfoCase{"FlacMono", "flac", "-ac 1", "a.flac", "FLAC | Mono | "},
                    InfoCase{"FlacSixChannels", "flac", "", "a.flac", "FLAC | 5.1 | "},
                    InfoCase{"Opus", "libopus", "-ac 2 -b:a 96k", "a.opus", "Opus | Stereo | "},
                    InfoCase{"Aac", "aac", "-ac 2 -b:a 128k", "a.m4a", "AAC | Stereo | "},
                    InfoCase{"Alac", "alac", "-ac 2", "a.m4a", "ALAC | Stereo | "},
                    InfoCase{"WavPack", "wavpack", "-ac 2", "a.wv", "WavPack | Stereo | "}),
    [](const testing::TestParamInfo<InfoCase>& c) { return std::string(c.param.name); });

// An ID3 tag in front of a FLAC stream looks like MPEG; once the MPEG
// analysis refuses it, it is read as FLAC.
TEST(FfmpegInfo, FlacBehindAnId3TagIsFlac) {
    if (!HasFfmpegEncoder("flac")) GTEST_SKIP() << "no flac encoder";
    const TempDir dir;
    ASSERT_TRUE(FfmpegEncode(SourceWave(dir), dir.file("a.flac"), "flac", "-ac 2"));
    std::vector<uint8_t> bytes = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10};
    bytes.resize(20, 0);
    const std::vector<uint8_t> flac = ReadBytes(dir.file("a.flac"));
    bytes.insert(bytes.end(), flac.begin(), flac.end());
    const CAudioFileInfo info = ProbeBytes(bytes);
    EXPECT_EQ(info.GetType(), kTypeFfmpeg);
    EXPECT_EQ(info.m_strInfo.rfind("FLAC | Stereo | ", 0), 0u) << info.m_strInfo;
}

// 2.99 s of AAC whose container, without an edit list, still holds the
// encoder's 1024 frames of priming and so lasts past 3 s: the gapless tag's
// length is the one shown.
TEST(FfmpegInfo, GaplessTagGivesTheDuration) {
    if (!HasFfmpegEncoder("aac")) GTEST_SKIP() << "no aac encoder";
    const TempDir dir;
    WriteWave16(dir.file("source.wav"), Sine(440, 0.3, 44100, 131859, 2), 44100, 2);
    const std::string options =
        "-use_editlist 0 " +
        Mp4TagOptions("iTunSMPB", " 00000000 00000400 000001CA 0000000000020313");
    ASSERT_TRUE(FfmpegEncode(dir.file("source.wav"), dir.file("a.m4a"), "aac", options));
    ASSERT_GE(std::stod(FfprobeValue(dir.file("a.m4a"), "format=duration")), 3.0);
    const CAudioFileInfo info = ProbePath(dir.file("a.m4a"));
    EXPECT_EQ(info.m_strInfo.substr(info.m_strInfo.size() - 7), " | 0:02") << info.m_strInfo;
}

TEST(FfmpegInfo, RefusesWhatItDoesNotPlay) {
    const TempDir dir;
    // Plain noise, and FLAC in Matroska, a container that is not read.
    std::vector<uint8_t> noise(20000);
    std::mt19937 rng(5);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(ProbeBytes(noise).GetType(), kTypeNone);
    if (!HasFfmpegEncoder("flac")) return;
    ASSERT_TRUE(FfmpegEncode(SourceWave(dir), dir.file("a.mka"), "flac", "-ac 2"));
    EXPECT_EQ(ProbePath(dir.file("a.mka")).GetType(), kTypeNone);
}

}  // namespace
}  // namespace zel::test
