// Time per Probe of a WAVE, an MPEG (with Xing tag) and a five-minute Ogg Vorbis
// file, on a warm cache. Reported as the median of the repetitions.
#include "analysis/AudioFileInfo.h"

#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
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

// Five minutes of a tone over noise, so that the file has a realistic size.
std::string MakeOgg(const TempDir& dir) {
    constexpr uint32_t kRateHz = 44100;
    std::vector<int16_t> samples = zel::test::Sine(440, 0.3, kRateHz, kRateHz * 300, 2);
    std::mt19937 rng(1);
    for (int16_t& sample : samples) sample = static_cast<int16_t>(sample + static_cast<int32_t>(rng() % 4000) - 2000);
    const std::string path = dir.file("five-minutes.ogg");
    zel::test::WriteOgg(path, samples, kRateHz, 2);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const TempDir dir;
    const std::pair<const char*, std::string> files[] = {
        {"Probe/Wave", MakeWave(dir)}, {"Probe/MpegXing", MakeMpeg(dir)}, {"Probe/Ogg5Minutes", MakeOgg(dir)}};
    for (const auto& [name, path] : files) {
        benchmark::RegisterBenchmark(name, ProbeFile, path)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
