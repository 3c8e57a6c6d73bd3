// Seek-to-sound latency of a linked group on the no-sound device: a WAVE
// master whose level tells where it plays, and two 128 kbit/s MP3 slots that
// have to be refilled too. The frames counted are those a device rendering
// blocks in real time would play from the seek to the new place at full
// gain: the blocks that pass while the decoding thread refills the rings,
// then the fades.
#include "playback/Device.h"
#include "playback/output.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using zel::kMixChannels;
using zel::playback::kDeviceBlockFrames;

constexpr uint32_t kMixRateHz = 44100;
constexpr uint32_t kSeconds = 60;
// The master's left channel is at this level from the middle on, half of it before.
constexpr float kLateLevel = 0.5f;

void SeekToSound(benchmark::State& state) {
    const zel::test::TempDir dir;
    const uint32_t frames = kMixRateHz * kSeconds;
    std::vector<int16_t> level(size_t{frames} * 2, 0);
    for (size_t i = 0; i < frames; ++i) level[2 * i] = i < frames / 2 ? 8192 : 16384;
    zel::test::WriteWave16(dir.file("master.wav"), level, kMixRateHz, 2);
    const auto tone = zel::test::Sine(440, 0.3, kMixRateHz, frames, 2);
    zel::test::WriteMp3(dir.file("a.mp3"), tone, kMixRateHz, 2, 128);
    zel::test::WriteMp3(dir.file("b.mp3"), tone, kMixRateHz, 2, 128);

    BASS_Init(0, kMixRateHz, 0, nullptr);
    BASS_Start();
    const HSTREAM master = BASS_StreamCreateFile(0, dir.file("master.wav").c_str(), 0, 0, 0);
    for (const char* name : {"a.mp3", "b.mp3"}) {
        const HSTREAM slot = BASS_StreamCreateFile(0, dir.file(name).c_str(), 0, 0, 0);
        BASS_ChannelSetAttributes(slot, -1, 0, -1);
        BASS_ChannelSetLink(master, slot);
    }
    BASS_StreamPlay(master, 1, 0);
    std::vector<float> block(kDeviceBlockFrames * kMixChannels);
    double worst = 0.0;
    double waitMs = 0.0;
    for (auto _ : state) {
        BASS_ChannelSeekFrame(master, kMixRateHz * 5);
        BASS_Render(block.data(), kDeviceBlockFrames);
        BASS_Render(block.data(), kDeviceBlockFrames);
        const auto asked = std::chrono::steady_clock::now();
        BASS_ChannelSeekFrame(master, kMixRateHz * 45);
        // Renders once the group is refilled: the time it waits is time a
        // real-time device plays silence.
        BASS_Render(block.data(), kDeviceBlockFrames);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const double blocksWaited = std::ceil(waited * kMixRateHz / kDeviceBlockFrames);
        size_t heard = 0;
        while (block[2 * heard] != kLateLevel) {
            if (++heard == kDeviceBlockFrames) {
                BASS_Render(block.data(), kDeviceBlockFrames);
                heard = 0;
            }
        }
        const double latency = blocksWaited * kDeviceBlockFrames + heard;
        worst = std::max(worst, latency);
        waitMs = std::max(waitMs, waited * 1000.0);
    }
    BASS_Free();
    state.counters["worst_frames"] = worst;
    state.counters["worst_refill_ms"] = waitMs;
    state.counters["limit_frames"] = kMixRateHz * 50 / 1000;
}
BENCHMARK(SeekToSound)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
