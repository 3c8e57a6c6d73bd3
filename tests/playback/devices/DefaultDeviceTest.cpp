// The default device on a scripted sound system: which gaps it rides out,
// when it gives an output up, how it comes back, how it moves to a chosen
// output, that exactly one thing mixes at any time, and that stopping never
// waits on a frozen server.
#include "playback/AudioBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using playback::Device;
using playback::RenderFn;

constexpr uint32_t kRateHz = 44100;
using playback::kDeviceBlockFrames;

// Polls until done() holds or a generous deadline passes; returns done().
bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    return done();
}

// The engine's side: counts the frames mixed and notices two mixes at once.
struct MixCounter {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    RenderFn render() {
        return [this](float* out, size_t count, uint64_t*) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(100us);  // widens any overlap
            for (size_t i = 0; i < count * kMixChannels; ++i) out[i] = 0.25f;
            frames += count;
            inside.fetch_sub(1);
            return false;
        };
    }
};

// A sound system whose output is there or not, lists two named outputs
// besides its default, asks for blocks only when the test delivers them, can
// be lost, and can freeze in open or close.
class FakeBackend final : public playback::AudioBackend {
public:
    static inline const std::vector<std::string> kNames{"USB Converter", "Speakers"};

    bool open(const std::string& name, uint32_t, size_t blockFrames, RenderFn onBlock) override {
        std::unique_lock lock(m_mutex);
        ++m_opens;
        m_openedNames.push_back(name);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_frozenInOpen; });
        if (!m_available) return false;
        if (!name.empty() && std::find(kNames.begin(), kNames.end(), name) == kNames.end()) return false;
        EXPECT_EQ(blockFrames, kDeviceBlockFrames);
        m_onBlock = std::move(onBlock);
        m_playing = true;
        return true;
    }
    std::vector<std::string> outputNames() override { return kNames; }
    bool playing() override {
        std::lock_guard lock(m_mutex);
        return m_playing;
    }
    void close() override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_frozenInClose; });
        m_lastClosed = std::move(m_onBlock);
        ++m_closes;
        m_changed.notify_all();
    }

    // Asks the open output for blocks as its thread would; the frames that
    // came back mixed (not silence).
    uint64_t deliver(int blocks) { return askFor(currentOutput(), blocks); }
    // Asks an output closed before for a block, as a late thread would.
    uint64_t deliverLate() {
        RenderFn late;
        {
            std::lock_guard lock(m_mutex);
            late = m_lastClosed;
        }
        return askFor(late, 1);
    }

    void setAvailable(bool available) { set([&] { m_available = available; }); }
    void lose() { set([&] { m_playing = false; }); }
    void freezeInOpen(bool frozen) { set([&] { m_frozenInOpen = frozen; }); }
    void freezeInClose(bool frozen) { set([&] { m_frozenInClose = frozen; }); }
    int opens() {
        std::lock_guard lock(m_mutex);
        return m_opens;
    }
    int closes() {
        std::lock_guard lock(m_mutex);
        return m_closes;
    }
    bool isOpen() {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_onBlock);
    }
    // The output open now, by the name it was asked for; nullopt for none.
    std::optional<std::string> openName() {
        std::lock_guard lock(m_mutex);
        if (!m_onBlock) return std::nullopt;
        return m_openedNames.back();
    }
    std::vector<std::string> openedNames() {
        std::lock_guard lock(m_mutex);
        return m_openedNames;
    }

private:
    RenderFn currentOutput() {
        std::lock_guard lock(m_mutex);
        return m_onBlock;
    }
    static uint64_t askFor(const RenderFn& output, int blocks) {
        if (!output) return 0;
        uint64_t mixed = 0;
        std::vector<float> block(kDeviceBlockFrames * kMixChannels);
        for (int i = 0; i < blocks; ++i) {
            output(block.data(), kDeviceBlockFrames, nullptr);
            if (block[0] != 0.0f) mixed += kDeviceBlockFrames;
        }
        return mixed;
    }
    template <typename Change>
    void set(Change change) {
        std::lock_guard lock(m_mutex);
        change();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_available = true;
    bool m_playing = false;
    bool m_frozenInOpen = false;
    bool m_frozenInClose = false;
    int m_opens = 0;
    int m_closes = 0;
    std::vector<std::string> m_openedNames;
    RenderFn m_onBlock;
    RenderFn m_lastClosed;
};

class DefaultDevice : public ::testing::Test {
protected:
    void start() {
        device = playback::OpenDefaultDevice(mix.render(), kRateHz, choice, backend);
        device->start();
    }
    bool heard() const { return device->state() == Device::State::Heard; }
    // The silent clock mixes: frames go on without the output.
    bool clockMixes() {
        const uint64_t before = mix.frames;
        return Eventually([&] { return mix.frames > before + 4 * kDeviceBlockFrames; });
    }
    // With the output mixing, nothing else does: every frame mixed is one the
    // output asked for.
    void expectOnlyTheOutputMixes() {
        ASSERT_EQ(backend->deliver(1), kDeviceBlockFrames);  // takes over from the clock
        const uint64_t before = mix.frames;
        std::this_thread::sleep_for(100ms);  // the clock's pace: eight blocks
        EXPECT_EQ(backend->deliver(3), 3 * kDeviceBlockFrames);
        EXPECT_EQ(mix.frames, before + 3 * kDeviceBlockFrames);
        EXPECT_TRUE(heard());
    }
    void TearDown() override {
        device.reset();
        EXPECT_FALSE(mix.overlapped);
    }

    // Declared before the device, which may leave a stuck close holding it.
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<playback::OutputChoice> choice = std::make_shared<playback::OutputChoice>();
    MixCounter mix;
    std::unique_ptr<Device> device;
};

TEST_F(DefaultDevice, MixesOnlyWhatTheOutputAsksFor) {
    start();
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    expectOnlyTheOutputMixes();
}

// Sound servers pause a new stream for up to two seconds after its first
// block; the mix waits for the output instead of giving it up.
TEST_F(DefaultDevice, RidesOutAGapOfTwoSeconds) {
    start();
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    ASSERT_EQ(backend->deliver(1), kDeviceBlockFrames);
    const uint64_t before = mix.frames;
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(heard());
    EXPECT_EQ(mix.frames, before);
    EXPECT_EQ(backend->closes(), 0);
    EXPECT_EQ(backend->deliver(2), 2 * kDeviceBlockFrames);
}

TEST_F(DefaultDevice, GivesUpAnOutputThatAsksForNothingForSeconds) {
    start();
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    ASSERT_EQ(backend->deliver(1), kDeviceBlockFrames);
    ASSERT_TRUE(Eventually([&] { return backend->closes() == 1; }));
    EXPECT_FALSE(heard());
    EXPECT_TRUE(clockMixes());
}

// An output the sound system lost plays silently, is opened again, and takes
// over again from the clock; a late block of the lost one mixes nothing.
TEST_F(DefaultDevice, LostOutputComesBackWhenTheSystemHasOneAgain) {
    start();
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    ASSERT_EQ(backend->deliver(2), 2 * kDeviceBlockFrames);
    backend->setAvailable(false);
    backend->lose();
    ASSERT_TRUE(Eventually([&] { return backend->closes() == 1; }));
    EXPECT_FALSE(heard());
    EXPECT_TRUE(clockMixes());
    EXPECT_EQ(backend->deliverLate(), 0u);

    ASSERT_TRUE(Eventually([&] { return backend->opens() >= 2; }));
    EXPECT_FALSE(heard());
    backend->setAvailable(true);
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    expectOnlyTheOutputMixes();
}

TEST_F(DefaultDevice, NoOutputAtStartPlaysSilentlyUntilOneAppears) {
    backend->setAvailable(false);
    start();
    ASSERT_TRUE(Eventually([&] { return !heard(); }));
    EXPECT_TRUE(clockMixes());
    backend->setAvailable(true);
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    expectOnlyTheOutputMixes();
}

// A new choice closes the output and opens the chosen one, with the silent
// clock keeping the position in between; the move is no silent output.
TEST_F(DefaultDevice, MovesToAChosenOutputWithTheClockMixingInBetween) {
    start();
    ASSERT_TRUE(Eventually([&] { return backend->openName() == ""; }));
    ASSERT_EQ(backend->deliver(2), 2 * kDeviceBlockFrames);
    EXPECT_EQ(choice->names(), FakeBackend::kNames);

    backend->freezeInOpen(true);
    choice->choose("Speakers");
    ASSERT_TRUE(Eventually([&] { return backend->opens() == 2; }));
    EXPECT_EQ(backend->closes(), 1);
    EXPECT_TRUE(clockMixes());
    EXPECT_TRUE(heard());
    backend->freezeInOpen(false);
    ASSERT_TRUE(Eventually([&] { return backend->openName() == "Speakers"; }));
    expectOnlyTheOutputMixes();
    EXPECT_EQ(backend->deliverLate(), 0u);  // the default's late block
    EXPECT_EQ(choice->fallbacks(), 0u);
}

// A chosen output that cannot be opened, at the start as while playing,
// gives way to the default at once, and the fallback is counted.
TEST_F(DefaultDevice, AChosenOutputThatCannotBeOpenedFallsBackToTheDefault) {
    choice->choose("Unplugged Headphones");
    start();
    ASSERT_TRUE(Eventually([&] { return backend->openName() == ""; }));
    EXPECT_EQ(backend->openedNames(), (std::vector<std::string>{"Unplugged Headphones", ""}));
    EXPECT_EQ(choice->fallbacks(), 1u);
    EXPECT_EQ(choice->wanted().name, "");
    expectOnlyTheOutputMixes();

    choice->choose("Gone Too");
    ASSERT_TRUE(Eventually([&] { return choice->fallbacks() == 2; }));
    ASSERT_TRUE(Eventually([&] { return backend->openName() == ""; }));
    expectOnlyTheOutputMixes();
}

TEST_F(DefaultDevice, AChoiceMadeWhilePlayingSilentlyIsOpened) {
    backend->setAvailable(false);
    start();
    ASSERT_TRUE(Eventually([&] { return !heard(); }));
    backend->setAvailable(true);
    choice->choose("USB Converter");
    ASSERT_TRUE(Eventually([&] { return backend->openName() == "USB Converter"; }));
    expectOnlyTheOutputMixes();
    EXPECT_EQ(choice->fallbacks(), 0u);
}

// A frozen server: while the first open hangs the clock mixes (after a short
// grace); stopping returns whether the server hangs in an open or a close,
// and what the left-behind thread does when it wakes touches nothing freed.
TEST_F(DefaultDevice, StopsWhileTheServerHangsInOpen) {
    backend->freezeInOpen(true);
    start();
    ASSERT_TRUE(Eventually([&] { return backend->opens() == 1; }));
    ASSERT_TRUE(Eventually([&] { return !heard(); }));
    EXPECT_TRUE(clockMixes());
    device.reset();
    const uint64_t mixed = mix.frames;
    backend->freezeInOpen(false);
    ASSERT_TRUE(Eventually([&] { return backend->closes() == 1; }));
    EXPECT_EQ(backend->deliverLate(), 0u);
    EXPECT_EQ(mix.frames, mixed);
}

TEST_F(DefaultDevice, StopsWhileTheServerHangsInClose) {
    start();
    ASSERT_TRUE(Eventually([&] { return backend->isOpen(); }));
    ASSERT_EQ(backend->deliver(1), kDeviceBlockFrames);
    backend->freezeInClose(true);
    device.reset();
    const uint64_t mixed = mix.frames;
    EXPECT_EQ(backend->deliver(1), 0u);  // its thread woke before the close
    backend->freezeInClose(false);
    ASSERT_TRUE(Eventually([&] { return backend->closes() == 1; }));
    EXPECT_EQ(mix.frames, mixed);
}

}  // namespace
}  // namespace zel::test
