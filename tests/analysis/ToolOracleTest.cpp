// Information lines of files made by ffmpeg and sox, against what ffprobe reads from them.
#include "analysis/MpegFrames.h"
#include "tests/analysis/ProbeHelpers.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

namespace zel::test {
namespace {

bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// ffprobe's "key=value" lines for the first audio stream and the container.
std::map<std::string, std::string> Ffprobe(const std::string& path) {
    std::istringstream lines(CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                     "format=duration:stream=codec_name,bit_rate,sample_rate,channels "
                                     "-of default=noprint_wrappers=1 '" + path + "'"));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Frames and bytes of the file's audio packets, one packet a frame.
MpegTotals FfprobePackets(const std::string& path) {
    std::istringstream sizes(CommandOutput("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" +
                                     path + "'"));
    MpegTotals totals{0, 0};
    for (uint64_t size; sizes >> size;) ++totals.frames, totals.bytes += size;
    return totals;
}

enum class Expect {
    HeaderRate,   // ffprobe's duration, and its stream bit rate from the header
    FrameCount,   // the duration and average rate of ffprobe's packets, MPEG frames of 1152 samples
    DurationOnly  // the bit rates are averaged differently
};

struct ToolCase {
    const char* name;
    const char* tool;
    const char* command;  // {in} and {out} stand for the source WAVE and the file made
    const char* file;
    const char* format;   // the information line begins with it
    Expect expect;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// Searches on past each value put in, so that a value that happens to
// contain the key is left as it is.
std::string Substitute(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
        text.replace(at, key.size(), value);
    return text;
}

// 34 s of a tone over noise, so that a VBR encoder varies its rate.
std::string SourceWave(const TempDir& dir) {
    constexpr uint32_t kRateHz = 44100;
    std::vector<int16_t> samples = Sine(440, 0.3, kRateHz, kRateHz * 34, 2);
    std::mt19937 rng(7);
    for (int16_t& s : samples) s = static_cast<int16_t>(s + static_cast<int32_t>(rng() % 6000) - 3000);
    const std::string path = dir.file("source.wav");
    WriteWave16(path, samples, kRateHz, 2);
    return path;
}

class ToolOracleTest : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolOracleTest, MatchesFfprobe) {
    const ToolCase& c = GetParam();
    for (const std::string& tool : {std::string(c.tool), std::string("ffprobe")}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const TempDir dir;
    const std::string out = dir.file(c.file);
    const std::string command = Substitute(Substitute(c.command, "{in}", "'" + SourceWave(dir) + "'"), "{out}", "'" + out + "'");
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;

    const CAudioFileInfo info = ProbePath(out);
    std::map<std::string, std::string> probe = Ffprobe(out);
    ASSERT_FALSE(probe["duration"].empty()) << "ffprobe read nothing from " << c.file;
    EXPECT_EQ(info.m_strInfo.rfind(c.format, 0), 0u) << info.m_strInfo << " for " << probe["codec_name"];
    EXPECT_EQ(info.m_nSampleRate, std::stoul(probe["sample_rate"]));
    EXPECT_EQ(info.m_nChannels, std::stoi(probe["channels"]));
    switch (c.expect) {
    case Expect::HeaderRate:
        EXPECT_EQ(info.m_nBitrate, std::stol(probe["bit_rate"]) / 1000);
        [[fallthrough]];
    case Expect::DurationOnly:
        EXPECT_EQ(info.m_nDuration, static_cast<uint32_t>(std::stod(probe["duration"])));
        break;
    case Expect::FrameCount: {
        const MpegTotals packets = FfprobePackets(out);
        const uint64_t samples = packets.frames * 1152;
        EXPECT_EQ(info.m_nDuration, samples / info.m_nSampleRate);
        EXPECT_EQ(info.m_nBitrate, static_cast<int32_t>(packets.bytes * 8 * info.m_nSampleRate / samples / 1000));
        EXPECT_EQ(info.m_nDuration, 34u);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encodes, ToolOracleTest,
    testing::Values(
        ToolCase{"FfmpegPcm24", "ffmpeg", "ffmpeg -v error -i {in} -c:a pcm_s24le {out}", "s24.wav", "Microsoft PCM | ",
                 Expect::HeaderRate},
        ToolCase{"FfmpegPcm32", "ffmpeg", "ffmpeg -v error -i {in} -c:a pcm_s32le {out}", "s32.wav", "Microsoft PCM | ",
                 Expect::HeaderRate},
        ToolCase{"FfmpegFloat", "ffmpeg", "ffmpeg -v error -i {in} -c:a pcm_f32le {out}", "f32.wav", "IEEE Float | ",
                 Expect::HeaderRate},
        ToolCase{"Sox24", "sox", "sox {in} -b 24 {out}", "sox24.wav", "Microsoft PCM | ", Expect::HeaderRate},
        ToolCase{"SoxFloat", "sox", "sox {in} -e floating-point -b 32 {out}", "soxf32.wav", "IEEE Float | ",
                 Expect::HeaderRate},
        ToolCase{"FfmpegImaAdpcm", "ffmpeg", "ffmpeg -v error -i {in} -c:a adpcm_ima_wav {out}", "ima.wav",
                 "Intel DVI ADPCM | ", Expect::HeaderRate},
        // A pipe leaves the data size at 0xFFFFFFFF.
        ToolCase{"FfmpegOnAPipe", "ffmpeg", "ffmpeg -v error -i {in} -c:a pcm_s16le -f wav - | cat >{out}", "pipe.wav",
                 "Microsoft PCM | ", Expect::HeaderRate},
        ToolCase{"LameVbrWithoutXing", "ffmpeg", "ffmpeg -v error -i {in} -c:a libmp3lame -q:a 2 -write_xing 0 {out}",
                 "vbr.mp3", "MPEG1 Layer 3 | ", Expect::FrameCount},
        ToolCase{"LameCbrWithoutXing", "ffmpeg", "ffmpeg -v error -i {in} -c:a libmp3lame -b:a 128k -write_xing 0 {out}",
                 "cbr.mp3", "MPEG1 Layer 3 | Joint Stereo | 128kbps | ", Expect::DurationOnly},
        ToolCase{"SixChannelOgg", "ffmpeg", "ffmpeg -v error -i {in} -ac 6 -c:a libvorbis {out}", "six.ogg",
                 "Ogg Vorbis ", Expect::DurationOnly},
        // A quarter second of a tone: the library's average is under 1 kbit/s,
        // and the nominal rate is what ffprobe shows.
        ToolCase{"ShortSoxOgg", "sox", "sox -n -r 8000 -c 1 {out} synth 0.25 sine 440 vol 0.5", "short.ogg",
                 "Ogg Vorbis 20", Expect::HeaderRate}),
    [](const testing::TestParamInfo<ToolCase>& c) { return c.param.name; });

}  // namespace
}  // namespace zel::test
