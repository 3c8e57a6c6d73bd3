// Costs of the output library on its no-sound device: rendering three MP3
// streams against decoding them alone, the mix of one device block, and the
// frames from a volume switch to the new gains.
#include "playback/Device.h"
#include "playback/Engine.h"
#include "playback/UserStreamDecoder.h"
#include "playback/output.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zel::kMixChannels;
using zel::playback::kDeviceBlockFrames;

constexpr uint32_t kMixRateHz = 44100;
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kFramesPer20Ms = kMixRateHz / 50;

// A signal with music's broad spectrum: two tones over quiet noise.
std::vector<int16_t> Programme(uint32_t rateHz, uint32_t seconds) {
    const uint32_t frames = rateHz * seconds;
    auto low = zel::test::Sine(220, 0.3, rateHz, frames, 2);
    const auto high = zel::test::Sine(3520, 0.1, rateHz, frames, 2);
    uint32_t seed = 1;
    for (size_t i = 0; i < low.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        low[i] = static_cast<int16_t>(low[i] + high[i] + static_cast<int16_t>(seed >> 16) / 16);
    }
    return low;
}

// Three 60 s 128 kbit/s MP3s, made once: three at 44.1 kHz, and one more
// at 48 kHz for the resampled case.
struct Files {
    Files() {
        const auto programme = Programme(kMixRateHz, kSeconds);
        for (int i = 0; i < 3; ++i) {
            paths.push_back(dir.file("slot" + std::to_string(i) + ".mp3"));
            zel::test::WriteMp3(paths.back(), programme, kMixRateHz, 2, 128);
        }
        at48k = dir.file("slot48k.mp3");
        zel::test::WriteMp3(at48k, Programme(48000, kSeconds), 48000, 2, 128);
    }
    zel::test::TempDir dir;
    std::vector<std::string> paths;
    std::string at48k;
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

std::vector<std::string> SlotPaths(bool oneAt48k) {
    auto paths = TheFiles().paths;
    if (oneAt48k) paths[2] = TheFiles().at48k;
    return paths;
}

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

// libmpg123 alone: every file decoded to float at its own rate, gapless.
// False when one of them cannot be decoded.
bool DecodeOnly(const std::vector<std::string>& paths) {
    mpg123_init();
    std::vector<float> buffer(4096 * 2);
    bool decoded = true;
    for (const auto& path : paths) {
        std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, nullptr));
        mpg123_param(handle.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
        mpg123_open(handle.get(), path.c_str());
        size_t done = 0;
        int result = MPG123_OK;
        while (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            result = mpg123_read(handle.get(), buffer.data(), buffer.size() * sizeof(float), &done);
            benchmark::DoNotOptimize(buffer.data());
        }
        decoded = decoded && result == MPG123_DONE;
    }
    return decoded;
}

// The output library: the same files as three linked streams, rendered to
// their end, with the spectrum data of all three every 20 ms of audio.
void RenderAll(const std::vector<std::string>& paths) {
    std::vector<float> block(kFramesPer20Ms * 2);
    float spectrum[256];
    BASS_Init(0, kMixRateHz, 0, nullptr);
    BASS_Start();
    std::vector<HSTREAM> streams;
    for (const auto& path : paths) streams.push_back(BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0));
    BASS_ChannelSetLink(streams[0], streams[1]);
    BASS_ChannelSetLink(streams[0], streams[2]);
    // As the window plays: the active slot at full volume, the others silent.
    BASS_ChannelSetAttributes(streams[1], -1, 0, -1);
    BASS_ChannelSetAttributes(streams[2], -1, 0, -1);
    BASS_StreamPlay(streams[0], 1, 0);
    while (BASS_ChannelIsActive(streams[0]) != 0) {
        BASS_Render(block.data(), kFramesPer20Ms);
        for (HSTREAM stream : streams) BASS_ChannelGetData(stream, spectrum, BASS_DATA_FFT512);
    }
    BASS_Free();
}

// CPU time of the whole process (every thread of the library) while
// work() runs, in milliseconds.
template <typename Work>
double ProcessCpuMs(Work work) {
    timespec begin{};
    timespec end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &begin);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return (end.tv_sec - begin.tv_sec) * 1e3 + (end.tv_nsec - begin.tv_nsec) / 1e6;
}

// The least of the repetitions: on a busy machine the others mostly show
// the load.
double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The render against its floor, libmpg123 decoding the same files alone:
// each iteration measures both, one after the other, so that the machine's
// load weighs on both alike, and the ratio is that of their least times.
void Render(benchmark::State& state) {
    const bool oneAt48k = state.range(0) != 0;
    const auto paths = SlotPaths(oneAt48k);
    std::vector<double> floorMs;
    std::vector<double> renderMs;
    for (auto _ : state) {
        bool decoded = true;
        floorMs.push_back(ProcessCpuMs([&] { decoded = DecodeOnly(paths); }));
        if (!decoded) state.SkipWithError("libmpg123 could not decode a file");
        renderMs.push_back(ProcessCpuMs([&] { RenderAll(paths); }));
        state.SetIterationTime(renderMs.back() / 1e3);
    }
    state.counters["floor_ms"] = Least(floorMs);
    state.counters["render_ms"] = Least(renderMs);
    state.counters["ratio"] = Least(renderMs) / Least(floorMs);
    state.counters["target"] = oneAt48k ? 1.45 : 1.10;
}
BENCHMARK(Render)->Arg(0)->Arg(1)->ArgName("one48k")->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(8);

// Endless user streams of a quiet tone, cheap to produce, so that the
// decoding thread always stays ahead and only the mix is measured.
uint32_t Tone(HSTREAM, void* buffer, uint32_t length, uint32_t) {
    auto* samples = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < length / 2; ++i) samples[i] = static_cast<int16_t>((i % 100) * 50);
    return length;
}

// One device block of three streams, through the engine's device path:
// what the device callback costs. Mixing runs far faster than real time
// here, so every 48 blocks the decoding thread is given time, outside the
// measurement, to fill the rings again; a block that still found a stream
// short would be a stall, and is counted.
void MixBlock(benchmark::State& state) {
    constexpr int kBlocksPerRefill = 48;
    zel::playback::Engine engine(kMixRateHz);
    for (HSTREAM handle = 1; handle <= 3; ++handle) {
        engine.addStream(handle, zel::playback::MakeUserStreamDecoder(kMixRateHz, 2, &Tone, handle, 0));
    }
    engine.link(1, 2);
    engine.link(1, 3);
    // As the window plays, or the worst case: all three at full volume.
    const bool allAudible = state.range(0) != 0;
    engine.setGain(2, allAudible ? 1.0f : 0.0f);
    engine.setGain(3, allAudible ? 1.0f : 0.0f);
    engine.setRunning(true);
    engine.play(1);
    std::vector<float> block(kDeviceBlockFrames * kMixChannels);
    std::vector<double> micros;
    for (auto _ : state) {
        if (micros.size() % kBlocksPerRefill == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const auto begin = std::chrono::steady_clock::now();
        engine.mix(block.data(), kDeviceBlockFrames);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
        benchmark::DoNotOptimize(block.data());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["stalls"] = engine.stallCount();
}
BENCHMARK(MixBlock)->Arg(0)->Arg(1)->ArgName("allAudible")->UseManualTime()->Iterations(48 * 100);

// Frames from a switch of the volumes (the 200-call cross-fade) to the new
// stream at full gain, rendered in device blocks.
void SwitchLatency(benchmark::State& state) {
    const zel::test::TempDir dir;
    // "from" is a level on the left, "to" the same level on the right.
    std::vector<int16_t> left(kMixRateHz * 2, 0);
    for (size_t i = 0; i < left.size(); i += 2) left[i] = 16384;
    std::vector<int16_t> right(left.size(), 0);
    std::copy(left.begin(), left.end() - 1, right.begin() + 1);
    zel::test::WriteWave16(dir.file("left.wav"), left, kMixRateHz, 2);
    zel::test::WriteWave16(dir.file("right.wav"), right, kMixRateHz, 2);
    std::vector<float> block(kDeviceBlockFrames * kMixChannels);
    uint32_t frames = 0;
    for (auto _ : state) {
        BASS_Init(0, kMixRateHz, 0, nullptr);
        BASS_Start();
        const HSTREAM from = BASS_StreamCreateFile(0, dir.file("left.wav").c_str(), 0, 0, 0);
        const HSTREAM to = BASS_StreamCreateFile(0, dir.file("right.wav").c_str(), 0, 0, 0);
        BASS_ChannelSetLink(from, to);
        BASS_ChannelSetAttributes(to, -1, 0, -1);
        BASS_StreamPlay(from, 1, 0);
        BASS_Render(block.data(), kDeviceBlockFrames);
        for (int i = 1; i <= 100; ++i) {
            BASS_ChannelSetAttributes(from, -1, 100 - i, -1);
            BASS_ChannelSetAttributes(to, -1, i, -1);
        }
        frames = 0;
        bool done = false;
        while (!done) {
            BASS_Render(block.data(), kDeviceBlockFrames);
            for (size_t i = 0; i < kDeviceBlockFrames && !done; ++i, ++frames) {
                done = block[2 * i + 1] == 0.5f && block[2 * i] == 0.0f;
            }
        }
        BASS_Free();
    }
    state.counters["frames"] = frames;
    state.counters["limit_frames"] = kDeviceBlockFrames + kMixRateHz * 5 / 1000;
}
BENCHMARK(SwitchLatency)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
