// The matching analysis of three 5-minute files (MP3 at 128 kbit/s, Ogg
// Vorbis, WAVE) against decoding them alone. Each iteration measures the
// floor and the analysis back to back, so that both see the same load; read
// the counters: *_ms per iteration and their ratio. Run under
// `taskset -c 0,1` for the two-core figures. Peak memory:
// `/usr/bin/time -v zel --match` on such files (this program's own peak
// includes making them).
#include "matching/MatchPlan.h"
#include "matching/MatchRunner.h"
#include "matching/SlotDecoder.h"
#include "tests/matching/MusicLike.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The floor: the slot's own decoder chain, read to the end.
void DecodeToEnd(const CAudioFileInfo& record) {
    std::vector<float> block(2 * 4096);
    auto decoder = zel::matching::OpenSlotDecoder(record, kRate);
    while (decoder->read(block.data(), 4096) == 4096) {
    }
    benchmark::DoNotOptimize(block.data());
}

void Report(benchmark::State& state, const char* name, double seconds) {
    state.counters[name] = 1000.0 * seconds / static_cast<double>(state.iterations());
}

// On this thread, file by file: decoding alone, then the analysis; then the
// plan with its alignment. cpu_ratio counts the analyses and the plan.
void BM_AnalysisCpu(benchmark::State& state) {
    const Files& files = TheFiles();
    double decode = 0.0, analyse = 0.0, plan = 0.0;
    for (auto _ : state) {
        std::array<std::optional<zel::matching::SlotAnalysis>, 3> analyses;
        for (size_t s = 0; s < analyses.size(); ++s) {
            const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
            DecodeToEnd(files.records[s]);
            const double decoded = Seconds(CLOCK_THREAD_CPUTIME_ID);
            analyses[s] = zel::matching::AnalyzeFile(files.records[s], kRate);
            decode += decoded - start;
            analyse += Seconds(CLOCK_THREAD_CPUTIME_ID) - decoded;
        }
        const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
        benchmark::DoNotOptimize(zel::matching::PlanMatch({&*analyses[0], &*analyses[1], &*analyses[2]}));
        plan += Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }
    Report(state, "decode_ms", decode);
    Report(state, "analyse_ms", analyse);
    Report(state, "plan_ms", plan);
    state.counters["cpu_ratio"] = (analyse + plan) / decode;
}
BENCHMARK(BM_AnalysisCpu)->Unit(benchmark::kMillisecond)->Iterations(3);

// Wall time of the three decoded on three threads, then of the runner: three
// analysis threads, then the plan; and the process's CPU time for each.
void BM_AnalysisInParallel(benchmark::State& state) {
    const Files& files = TheFiles();
    double decodeWall = 0.0, analyseWall = 0.0, decodeCpu = 0.0, analyseCpu = 0.0;
    for (auto _ : state) {
        double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        {
            std::vector<std::thread> threads;
            for (const CAudioFileInfo& record : files.records)
                threads.emplace_back([&record] { DecodeToEnd(record); });
            for (std::thread& thread : threads)
                thread.join();
        }
        const double decodedWall = Seconds(CLOCK_MONOTONIC), decodedCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        decodeWall += decodedWall - wall;
        decodeCpu += decodedCpu - cpu;
        {
            zel::matching::MatchRunner runner(kRate);
            for (int s = 0; s < 3; ++s)
                runner.load(s, files.records[s]);
            runner.wait();
            benchmark::DoNotOptimize(runner.plan());
        }
        analyseWall += Seconds(CLOCK_MONOTONIC) - decodedWall;
        analyseCpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - decodedCpu;
    }
    Report(state, "decode_wall_ms", decodeWall);
    Report(state, "analyse_wall_ms", analyseWall);
    Report(state, "decode_cpu_ms", decodeCpu);
    Report(state, "analyse_cpu_ms", analyseCpu);
    state.counters["wall_ratio"] = analyseWall / decodeWall;
    state.counters["cpu_ratio"] = analyseCpu / decodeCpu;
}
BENCHMARK(BM_AnalysisInParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
