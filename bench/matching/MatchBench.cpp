// The matching analysis of three 5-minute files (MP3 at 128 kbit/s, Ogg
// Vorbis, WAVE) against decoding them alone, one after the other and in
// parallel; run under `taskset -c 0,1` for the two-core figure. Peak memory:
// `/usr/bin/time -v zel --match` on such files (this program's own peak
// includes making them).
#include "matching/MatchRunner.h"
#include "matching/SlotDecoder.h"
#include "tests/matching/MusicLike.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

constexpr uint32_t kRate = 44100;

struct Files {
    zel::test::TempDir dir;
    std::array<CAudioFileInfo, 3> records;

    Files() {
        const auto music = zel::test::MusicLike(300 * kRate, kRate, 2, 1);
        zel::test::WriteMp3(dir.file("a.mp3"), music, kRate, 2, 128);
        zel::test::WriteOgg(dir.file("b.ogg"), music, kRate, 2);
        zel::test::WriteWave16(dir.file("c.wav"), music, kRate, 2);
        const char* names[] = {"a.mp3", "b.ogg", "c.wav"};
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].m_strPath = dir.file(names[i]);
            records[i].Probe();
        }
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

// The floor: the slots' own decoder chains, read to the end.
void BM_DecodeAlone(benchmark::State& state) {
    const Files& files = TheFiles();
    std::vector<float> block(2 * 4096);
    for (auto _ : state) {
        for (const CAudioFileInfo& record : files.records) {
            auto decoder = zel::matching::OpenSlotDecoder(record, kRate);
            while (decoder->read(block.data(), 4096) == 4096) {
            }
            benchmark::DoNotOptimize(block.data());
        }
    }
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnalyseOneAfterAnother(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        for (const CAudioFileInfo& record : files.records) {
            benchmark::DoNotOptimize(zel::matching::AnalyzeFile(record, kRate));
        }
    }
}
BENCHMARK(BM_AnalyseOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(3);

// Wall time of the runner: three threads, then the plan with its alignment.
void BM_AnalyseInParallel(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        zel::matching::MatchRunner runner(kRate);
        for (int s = 0; s < 3; ++s) runner.load(s, files.records[s]);
        runner.wait();
        benchmark::DoNotOptimize(runner.plan());
    }
}
BENCHMARK(BM_AnalyseInParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
