// Every function called from several threads at once while the mix runs,
// the way the window, the tick and the device use them. Run under a thread
// sanitizer this shows any unguarded state.
#include "tests/playback/engine/NoSoundOutput.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace zel::test {
namespace {

using ThreadSafety = NoSoundOutput;

// Three threads share nothing but the stream handles in `slots`, a stop flag and a counter: one
// renders blocks without pause, one keeps tearing down, rebuilding and cross-fading a linked group
// of three streams, and one polls activity and spectra every millisecond. The handles are atomic
// but not locked together, so a reader can hold one that is 0 or freed a moment later, and the
// calls must bear that. After 400 ms the flag ends the loops, and the test checks that rebuilding
// took place and nothing stalled.
TEST_F(ThreadSafety, RebuildSwitchTickAndMixRunTogether) {
    WriteWave16(dir.file("a.wav"), Noise(2 * 20000), kRateHz, 2);
    WriteWave16(dir.file("b.wav"), Sine(440, 0.5, 48000, 20000, 1), 48000, 1);
    std::array<std::atomic<HSTREAM>, 3> slots{};
    std::atomic<bool> stop{false};
    std::atomic<int> rebuilds{0};

    std::thread device([&] {
        std::vector<float> block(512 * zel::kMixChannels);
        while (!stop) EXPECT_EQ(BASS_Render(block.data(), 512), 512u);
    });
    std::thread window([&] {
        while (!stop) {
            BASS_ChannelRemoveLink(slots[0], slots[2]);
            BASS_ChannelRemoveLink(slots[0], slots[1]);
            // exchange empties the slot before the free begins, so a later load by the tick thread
            // sees 0, though a handle it loaded earlier may still be in use.
            for (auto& slot : slots) BASS_StreamFree(slot.exchange(0));
            for (size_t i = 0; i < slots.size(); ++i) {
                slots[i] = BASS_StreamCreateFile(0, dir.file(i == 1 ? "b.wav" : "a.wav").c_str(), 0, 0, 0);
            }
            BASS_ChannelSetLink(slots[0], slots[1]);
            BASS_ChannelSetLink(slots[0], slots[2]);
            for (size_t i = 0; i < slots.size(); ++i) BASS_ChannelSetAttributes(slots[i], -1, i == 0 ? 100 : 0, -1);
            BASS_StreamPlay(slots[0], 1, 0);
            // Steps the cross-fade by whole percents: at i = 30 slot 0 is at 70 and slot 1 at 30,
            // ending at 0 and 100.
            for (int i = 1; i <= 100; ++i) {
                BASS_ChannelSetAttributes(slots[0], -1, 100 - i, -1);
                BASS_ChannelSetAttributes(slots[1], -1, i, -1);
            }
            BASS_Pause();
            BASS_Start();
            ++rebuilds;
        }
    });
    std::thread tick([&] {
        float spectrum[zel::kSpectrumBins];
        while (!stop) {
            if (BASS_ChannelIsActive(slots[0]) != 0) {
                for (auto& slot : slots) BASS_ChannelGetData(slot, spectrum, BASS_DATA_FFT512);
            } else {
                BASS_ChannelStop(slots[0]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    device.join();
    window.join();
    tick.join();
    // The count rises only at the end of a pass, so this proves that at least one full rebuild
    // ran.
    EXPECT_GT(rebuilds.load(), 0);
    EXPECT_EQ(BASS_GetStallCount(), 0u);
}

}  // namespace
}  // namespace zel::test
