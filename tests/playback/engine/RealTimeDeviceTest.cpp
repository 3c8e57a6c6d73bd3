// The real-time devices: SDL (its dummy driver here) and the silent output
// that stands in when SDL cannot open a device.
#include "playback/output.h"
#include "tests/support/Fixtures.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace zel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Selects SDL's driver for one test and frees the output afterwards.
class RealTimeDevice : public ::testing::TestWithParam<const char*> {
public:
    // Polls until done() or the limit; returns done().
    template <typename Done>
    static bool WaitFor(Done done, Clock::duration limit) {
        // The limit is measured on the steady clock, so a change of the system time can't shorten
        // or stretch it.
        const auto begin = Clock::now();
        while (!done() && Clock::now() - begin < limit) std::this_thread::sleep_for(milliseconds(2));
        // Asked once more after the loop, so that a condition that came true during the last sleep
        // still counts. A done() with side effects therefore runs again even after it has
        // succeeded.
        return done();
    }

protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        // Copied, because the setenv below may invalidate the pointer that getenv returned; a null
        // one can't go into a std::string.
        m_savedDriver = driver ? driver : "";
        // Has to come before BASS_Init, as SDL reads the variable when its audio starts up.
        setenv("SDL_AUDIODRIVER", GetParam(), 1);
        ASSERT_EQ(BASS_Init(-1, 44100, 32, nullptr), 1);
        ASSERT_EQ(BASS_Start(), 1);
    }
    void TearDown() override {
        BASS_Free();
        setenv("SDL_AUDIODRIVER", m_savedDriver.c_str(), 1);
    }

    TempDir dir;

private:
    std::string m_savedDriver;
};

TEST_P(RealTimeDevice, PlaysAFileToItsEnd) {
    const std::string path = dir.file("a.wav");
    WriteWave16(path, Sine(1000, 0.5, 44100, 44100 * 3 / 10, 2), 44100, 2);
    const HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(BASS_StreamPlay(stream, 1, 0), 1);

    float magnitudes[zel::kSpectrumBins] = {};
    // The file is short, so its spectrum has to be caught while it plays. Each poll overwrites
    // magnitudes, which keeps the last reading for the check below.
    WaitFor([&] {
        BASS_ChannelGetData(stream, magnitudes, BASS_DATA_FFT512);
        // A bin is 44100 / 512 = 86.13 Hz wide, so 1000 Hz falls at 11.61, nearest to bin 12.
        return magnitudes[12] > 0.1f;  // 1 kHz lies between bins 11 and 12
    }, milliseconds(5000));
    EXPECT_GT(magnitudes[12], 0.1f);

    WaitFor([&] { return BASS_ChannelIsActive(stream) == 0; }, milliseconds(10000));
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
}

// User streams of the same endless signal whose procedures, once the gate
// is armed, block until it opens.
struct Gate {
    // Guards the flags and the map, which the test and the stream procedures both touch.
    std::mutex mutex;
    std::condition_variable opened;
    // While false, the procedures deliver freely, so the streams can be created and filled before
    // the test holds them back.
    bool armed = false;
    bool open = false;
    std::map<HSTREAM, uint32_t> samplesDelivered;
};
// The procedure uses this without a null check, so it must be set before a gated stream is created
// and stay set until none can run.
Gate* g_gate = nullptr;

uint32_t GatedSignal(HSTREAM handle, void* buffer, uint32_t length, uint32_t) {
    std::unique_lock lock(g_gate->mutex);
    // Waiting releases the mutex, which lets the test take it to open the gate.
    g_gate->opened.wait(lock, [] { return !g_gate->armed || g_gate->open; });
    // A handle's first call inserts a zero, so both streams begin at the same point of the signal
    // and each keeps its own place in it.
    uint32_t& position = g_gate->samplesDelivered[handle];
    auto* samples = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < length / 2; ++i, ++position) {
        // The value depends on the position alone, so streams at equal positions deliver equal
        // samples. The unsigned subtraction wraps and the cast brings it back to a signed value:
        // position 0 gives -10000, position 1 gives 7919 - 10000 = -2081.
        samples[i] = static_cast<int16_t>((position * 7919u) % 20011u - 10000);
    }
    return length;
}

TEST_P(RealTimeDevice, ShortDataStallsTheWholeOutputAndKeepsLinkedStreamsInStep) {
    Gate gate;
    g_gate = &gate;
    const HSTREAM slow = BASS_StreamCreate(44100, 0, &GatedSignal, 0);
    const HSTREAM linked = BASS_StreamCreate(44100, 0, &GatedSignal, 0);
    ASSERT_NE(slow, 0u);
    ASSERT_NE(linked, 0u);
    BASS_ChannelSetLink(slow, linked);
    {
        std::lock_guard lock(gate.mutex);
        gate.armed = true;
    }
    BASS_StreamPlay(slow, 1, 0);

    // With both procedures held, the output can only play what was delivered before, and has to
    // count a stall once that runs out.
    WaitFor([] { return BASS_GetStallCount() > 0; }, milliseconds(10000));
    EXPECT_GT(BASS_GetStallCount(), 0u);
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    // Both streams' procedures may be waiting, so waking one would not do.
    gate.opened.notify_all();
    std::this_thread::sleep_for(milliseconds(100));
    // Holds the output still, so that neither stream moves on between the two spectrum reads
    // below.
    BASS_Pause();
    EXPECT_NE(BASS_ChannelIsActive(slow), 0u);
    EXPECT_NE(BASS_ChannelIsActive(linked), 0u);

    // Streams in step show the same last frames.
    float slowBins[zel::kSpectrumBins];
    float linkedBins[zel::kSpectrumBins];
    ASSERT_EQ(BASS_ChannelGetData(slow, slowBins, BASS_DATA_FFT512), 1024u);
    ASSERT_EQ(BASS_ChannelGetData(linked, linkedBins, BASS_DATA_FFT512), 1024u);
    // Compares bit for bit, with no tolerance for streams that are nearly in step.
    EXPECT_EQ(std::memcmp(slowBins, linkedBins, sizeof slowBins), 0);
    // Two silent streams would also compare equal; this shows that there was a signal to compare.
    EXPECT_GT(slowBins[100], 0.0f);
    // Comes before the pointer is cleared and the local gate goes away, because a procedure still
    // running would use both.
    BASS_Stop();
    g_gate = nullptr;
}

// Every test here runs once per name. SDL has a driver called "dummy" that needs no hardware; the
// other name makes SDL fail to open, which brings in the silent output.
INSTANTIATE_TEST_SUITE_P(Drivers, RealTimeDevice, ::testing::Values("dummy", "nosuchdriver"),
                         [](const ::testing::TestParamInfo<const char*>& driver) {
                             return std::string(driver.param);
                         });

}  // namespace
}  // namespace zel::test
