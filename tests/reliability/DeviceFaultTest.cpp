// The output goes on when the machine has no sound device, and when the
// device goes away in the middle of playback: playback advances on the
// silent output, and moves back to the device once it can be opened again.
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

    // Polls until done() holds or a generous deadline passes; returns done().
    template <typename Done>
    static bool Eventually(Done done) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }

    // Plays the stream to its end.
    static bool PlaysToItsEnd(HSTREAM stream) {
        return BASS_StreamPlay(stream, 1, 0) == 1 && Eventually([&] { return BASS_ChannelIsActive(stream) == 0; });
    }

    TempDir dir;
};

TEST_F(DeviceFault, NoSoundDevicePlaysSilently) {
    ScopedEnv driver("SDL_AUDIODRIVER", "zel-no-such-driver");
    ASSERT_EQ(BASS_Init(-1, kMixRateHz, 32, nullptr), 1);
    ASSERT_EQ(BASS_Start(), 1);
    EXPECT_TRUE(Eventually([] { return BASS_GetOutputState() == BASS_OUTPUT_SILENT; }));
    const HSTREAM stream = ToneStream();
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(PlaysToItsEnd(stream));
}

// SDL's disk driver writes the output to a file and reports the device as
// gone as soon as a write fails, which a file size cap makes happen after a
// fraction of a second. Playback goes on silently, and once writes succeed
// again the device is opened again and written to.
TEST_F(DeviceFault, LostDeviceIsPlayedSilentlyAndComesBack) {
    const std::string sink = dir.file("device.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", sink);
    const rlim_t capBytes = kMixRateHz / 5 * 2 * sizeof(float);  // 0.2 s of output
    const auto sinkBytes = [&] {
        struct stat status {};
        return ::stat(sink.c_str(), &status) == 0 ? static_cast<rlim_t>(status.st_size) : 0;
    };

    ASSERT_EQ(BASS_Init(-1, kMixRateHz, 32, nullptr), 1);
    ASSERT_EQ(BASS_Start(), 1);
    const HSTREAM stream = ToneStream();
    ASSERT_NE(stream, 0u);
    {
        ScopedFileSizeLimit cap(capBytes);
        ASSERT_TRUE(cap.set());
        ASSERT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
        EXPECT_TRUE(Eventually([] { return BASS_GetOutputState() == BASS_OUTPUT_SILENT; }));
        EXPECT_GT(sinkBytes(), 0u) << "SDL's disk driver did not open";
        EXPECT_LE(sinkBytes(), capBytes);
        EXPECT_TRUE(Eventually([&] { return BASS_ChannelIsActive(stream) == 0; }));
    }

    EXPECT_TRUE(Eventually([] { return BASS_GetOutputState() == BASS_OUTPUT_HEARD; }));
    EXPECT_TRUE(Eventually([&] { return sinkBytes() > capBytes; }));
    const HSTREAM next = ToneStream();
    ASSERT_NE(next, 0u);
    EXPECT_TRUE(PlaysToItsEnd(next));
    EXPECT_EQ(BASS_GetOutputState(), BASS_OUTPUT_HEARD);
}

}  // namespace
}  // namespace zel::test
