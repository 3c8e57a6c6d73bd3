// The output keeps time when the machine has no sound device, and when the
// device goes away in the middle of playback: playback advances in real
// time on the silent output, so streams still end when they should.
#include "playback/output.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace zel::test {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr uint32_t kMixRateHz = 44100;
constexpr double kPlaySeconds = 0.6;

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_hadOld = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_hadOld) ::setenv(m_name, m_old.c_str(), 1);
        else ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// Caps the size of every file this process writes, for the test's
// lifetime; a write past the cap fails instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

class DeviceFault : public ::testing::Test {
protected:
    void TearDown() override { BASS_Free(); }

    // A quiet tone of kPlaySeconds, as a file stream.
    HSTREAM ToneStream() {
        const std::string path = dir.file("tone.wav");
        const auto frames = static_cast<uint32_t>(kPlaySeconds * kMixRateHz);
        WriteWave16(path, Sine(440.0, 0.1, kMixRateHz, frames, 2), kMixRateHz, 2);
        return BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    }

    // Plays the stream and returns how long it stayed active, in seconds of
    // real time (given up after 5 s).
    static double PlayedSeconds(HSTREAM stream) {
        const Clock::time_point begin = Clock::now();
        EXPECT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
        while (BASS_ChannelIsActive(stream) != 0 && Clock::now() - begin < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Seconds(Clock::now() - begin).count();
    }

    TempDir dir;
};

TEST_F(DeviceFault, NoSoundDeviceFallsBackToSilentOutputInRealTime) {
    ScopedEnv driver("SDL_AUDIODRIVER", "zel-no-such-driver");
    ASSERT_EQ(BASS_Init(-1, kMixRateHz, 32, nullptr), 1);
    ASSERT_EQ(BASS_Start(), 1);
    const HSTREAM stream = ToneStream();
    ASSERT_NE(stream, 0u);

    const double played = PlayedSeconds(stream);
    EXPECT_GT(played, kPlaySeconds - 0.05);
    EXPECT_LT(played, kPlaySeconds + 0.5);
}

// SDL's disk driver writes the output to a file and reports the device as
// gone as soon as a write fails, which a file size cap makes happen after
// a fraction of the stream has played.
TEST_F(DeviceFault, DeviceGoneMidPlaybackHandsOverToSilentOutput) {
    const std::string sink = dir.file("device.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", sink);
    const rlim_t capBytes = kMixRateHz / 5 * 2 * sizeof(float);  // 0.2 s of output

    ASSERT_EQ(BASS_Init(-1, kMixRateHz, 32, nullptr), 1);
    ASSERT_EQ(BASS_Start(), 1);
    const HSTREAM stream = ToneStream();
    ASSERT_NE(stream, 0u);
    double played = 0;
    {
        ScopedFileSizeLimit cap(capBytes);
        ASSERT_TRUE(cap.set());
        played = PlayedSeconds(stream);
    }

    struct stat sinkStatus {};
    ASSERT_EQ(::stat(sink.c_str(), &sinkStatus), 0) << "SDL's disk driver did not open";
    // The disk device played until its writes failed, not beyond.
    EXPECT_GT(sinkStatus.st_size, 0);
    EXPECT_LE(static_cast<rlim_t>(sinkStatus.st_size), capBytes);
    EXPECT_GT(played, kPlaySeconds - 0.05);
    EXPECT_LT(played, kPlaySeconds + 0.5);
    // The output goes on after the stream: new streams still play and end.
    const HSTREAM next = ToneStream();
    ASSERT_NE(next, 0u);
    EXPECT_LT(PlayedSeconds(next), kPlaySeconds + 0.5);
}

}  // namespace
}  // namespace zel::test
