// Time per Probe of a WAVE, an MPEG (with Xing tag), a 60-minute MPEG without
// one whose frames are counted, and five-minute Ogg Vorbis, FLAC, Opus, AAC,
// ALAC and WavPack files, on a warm cache, and the Ogg Vorbis probe's floors
// and its part after the header parse.
// Reported as the median of the repetitions.
#include "analysis/AudioFileInfo.h"
#include "analysis/InputFile.h"
#include "analysis/MpegFrames.h"
#include "analysis/VorbisLength.h"

#include "tests/support/FfmpegEncode.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

namespace {

using zel::test::TempDir;

void ProbeFile(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        CAudioFileInfo info;
        info.m_strPath = path;
        info.Probe();
        benchmark::DoNotOptimize(info.m_strInfo.data());
    }
}

std::string MakeWave(const TempDir& dir) {
    const std::string path = dir.file("tone.wav");
    zel::test::WriteWave16(path, zel::test::Sine(440, 0.5, 44100, 44100 * 10, 2), 44100, 2);
    return path;
}

// A first frame of MPEG-1 Layer III at 128 kbit/s with a Xing tag 32 bytes
// after its header, in a file of 4,000,000 bytes.
std::string MakeMpeg(const TempDir& dir) {
    std::vector<uint8_t> bytes = {0xFF, 0xFB, 0x90, 0x00};
    bytes.resize(36, 0);
    const uint8_t xing[16] = {'X', 'i', 'n', 'g', 0, 0, 0, 3, 0, 0, 0x27, 0x10, 0, 0x3D, 0x09, 0};
    bytes.insert(bytes.end(), std::begin(xing), std::end(xing));
    const std::string path = dir.file("vbr.mp3");
    zel::test::WriteBytes(path, bytes);
    std::filesystem::resize_file(path, 4000000);
    return path;
}

// A frame with the given header and a zero body.
void AppendFrame(std::vector<uint8_t>& bytes, uint32_t header) {
    const size_t start = bytes.size();
    bytes.resize(start + zel::ParseMpegFrame(header)->bytes, 0);
    for (int b = 0; b < 4; ++b) bytes[start + b] = static_cast<uint8_t>(header >> (24 - 8 * b));
}

std::string WriteFrames(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.file(name);
    zel::test::WriteBytes(path, bytes);
    return path;
}

constexpr uint64_t kFramesPerMinute = 60 * 44100 / 1152;

// Five minutes of MPEG-1 Layer III frames at 128 kbit/s without a Xing tag:
// the first 256 KiB of frames are read to see that the rate stays.
std::string MakeMpegCbr(const TempDir& dir) {
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < 5 * kFramesPerMinute; ++i) AppendFrame(bytes, 0xFFFB9000u);
    return WriteFrames(dir, "cbr-5-minutes.mp3", bytes);
}

// 60 minutes of MPEG-1 Layer III frames at 44100 Hz without a Xing tag, their
// bit rates drawn from 128 to 256 kbit/s as a VBR encoder's would be: every
// header of the file is read.
std::string MakeMpegVbr(const TempDir& dir) {
    std::mt19937 rng(1);
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < 60 * kFramesPerMinute; ++i) AppendFrame(bytes, 0xFFFB0000u | (9 + rng() % 5) << 12);
    return WriteFrames(dir, "vbr-60-minutes.mp3", bytes);
}

// Five minutes of a tone over noise, so that the file has a realistic size.
std::vector<int16_t> FiveMinutes() {
    std::vector<int16_t> samples = zel::test::Sine(440, 0.3, 44100, 44100 * 300, 2);
    std::mt19937 rng(1);
    for (int16_t& sample : samples) sample = static_cast<int16_t>(sample + static_cast<int32_t>(rng() % 4000) - 2000);
    return samples;
}

// The floor of an Ogg Vorbis probe: one open through libvorbisfile, which
// unpacks the stream's codebooks and finds its length, and the two values
// that need the whole file.
void OpenOggAlone(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        OggVorbis_File file;
        if (ov_fopen(path.c_str(), &file) != 0) {
            state.SkipWithError("libvorbisfile refused the file");
            return;
        }
        benchmark::DoNotOptimize(ov_time_total(&file, -1));
        benchmark::DoNotOptimize(ov_bitrate(&file, -1));
        ov_clear(&file);
    }
}

// What no route to the stream's values can skip: the header parse, which
// unpacks the codebooks, without the search for the stream's length.
void TestOggAlone(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        OggVorbis_File file;
        if (!stream || ov_test(stream, &file, nullptr, 0) != 0) {
            if (stream) std::fclose(stream);
            state.SkipWithError("libvorbisfile refused the file");
            return;
        }
        benchmark::DoNotOptimize(ov_info(&file, -1));
        ov_clear(&file);
    }
}

// The part of the probe after the header parse: the playing time and bit
// rate from the first audio page and the last pages, on a stream that ov_test
// has read the headers of.
void OggLengthFromPages(benchmark::State& state, const std::string& path) {
    zel::InputFile file;
    OggVorbis_File vorbisFile;
    if (!file.open(path) || ov_test_callbacks(file.stream(), &vorbisFile, nullptr, 0, OV_CALLBACKS_NOCLOSE) != 0) {
        state.SkipWithError("libvorbisfile refused the file");
        return;
    }
    for (auto _ : state) {
        const std::optional<zel::VorbisLength> length =
            zel::QuickVorbisLength(vorbisFile, fileno(file.stream()), file.SizeBytes());
        if (!length) state.SkipWithError("the file needs the library's own search");
        benchmark::DoNotOptimize(length);
    }
    ov_clear(&vorbisFile);
}

std::string MakeOgg(const TempDir& dir) {
    const std::string path = dir.file("five-minutes.ogg");
    zel::test::WriteOgg(path, FiveMinutes(), 44100, 2);
    return path;
}

// The same five minutes encoded by the ffmpeg tool; empty when it cannot.
std::string MakeFfmpegEncode(const TempDir& dir, const char* encoder, const char* name) {
    const std::string source = dir.file("five-minutes.wav");
    if (!std::filesystem::exists(source)) zel::test::WriteWave16(source, FiveMinutes(), 44100, 2);
    const std::string path = dir.file(name);
    return zel::test::FfmpegEncode(source, path, encoder) ? path : std::string();
}

void Register(const char* name, void (*run)(benchmark::State&, const std::string&), const std::string& path) {
    benchmark::RegisterBenchmark(name, run, path)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const TempDir dir;
    const std::string ogg = MakeOgg(dir);
    const std::pair<const char*, std::string> files[] = {
        {"Probe/Wave", MakeWave(dir)}, {"Probe/MpegXing", MakeMpeg(dir)},
        {"Probe/MpegCbr5Minutes", MakeMpegCbr(dir)},
        {"Probe/MpegVbr60Minutes", MakeMpegVbr(dir)}, {"Probe/Ogg5Minutes", ogg},
        {"Probe/Flac5Minutes", MakeFfmpegEncode(dir, "flac", "a.flac")},
        {"Probe/Opus5Minutes", MakeFfmpegEncode(dir, "libopus", "a.opus")},
        {"Probe/Aac5Minutes", MakeFfmpegEncode(dir, "aac", "aac.m4a")},
        {"Probe/Alac5Minutes", MakeFfmpegEncode(dir, "alac", "alac.m4a")},
        {"Probe/WavPack5Minutes", MakeFfmpegEncode(dir, "wavpack", "a.wv")}};
    for (const auto& [name, path] : files) {
        if (!path.empty()) Register(name, ProbeFile, path);
    }
    Register("Floor/OggOpenAlone5Minutes", OpenOggAlone, ogg);
    Register("Floor/OggTestAlone5Minutes", TestOggAlone, ogg);
    Register("Part/OggLengthFromPages5Minutes", OggLengthFromPages, ogg);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
