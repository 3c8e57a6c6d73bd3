// CPU time of decoding five minutes of FLAC, Opus, AAC, ALAC and WavPack
// through ZEL's file decoder, against `ffmpeg -threads 1 -f null` decoding
// the same file; the ratio is the figure (at most 1.1).
#include "playback/FileDecoder.h"
#include "tests/support/FfmpegEncode.h"
#include "tests/support/Fixtures.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double DecodeSeconds(const std::string& path) {
    const double before = CpuSeconds(RUSAGE_SELF);
    auto decoder = zel::playback::OpenFileDecoder(path);
    if (!decoder) return -1.0;
    std::vector<float> block(4096 * 2);
    while (decoder->read(block.data(), 4096) > 0) {
    }
    return CpuSeconds(RUSAGE_SELF) - before;
}

double FfmpegNullSeconds(const std::string& path) {
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    const std::string command =
        "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -f null - >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1.0;
    return CpuSeconds(RUSAGE_CHILDREN) - before;
}

}  // namespace

int main() {
    const zel::test::TempDir dir;
    std::vector<int16_t> samples = zel::test::Sine(440, 0.3, 44100, 44100 * 300, 2);
    std::mt19937 rng(1);
    for (int16_t& s : samples) s = static_cast<int16_t>(s + static_cast<int32_t>(rng() % 4000) - 2000);
    const std::string source = dir.file("source.wav");
    zel::test::WriteWave16(source, samples, 44100, 2);

    const std::pair<const char*, const char*> encodings[] = {
        {"flac", "a.flac"}, {"libopus", "a.opus"}, {"aac", "aac.m4a"},
        {"alac", "alac.m4a"}, {"wavpack", "a.wv"}};
    std::printf("%-8s %10s %10s %7s\n", "format", "zel s", "ffmpeg s", "ratio");
    for (const auto& [encoder, name] : encodings) {
        const std::string path = dir.file(name);
        if (!zel::test::FfmpegEncode(source, path, encoder)) continue;
        // The best of three runs each, so that a cold cache or a busy moment
        // does not count against either.
        double zel = 1e9;
        double ffmpeg = 1e9;
        for (int run = 0; run < 3; ++run) {
            zel = std::min(zel, DecodeSeconds(path));
            ffmpeg = std::min(ffmpeg, FfmpegNullSeconds(path));
        }
        std::printf("%-8s %10.3f %10.3f %7.2f\n", encoder, zel, ffmpeg, zel / ffmpeg);
    }
    return 0;
}
