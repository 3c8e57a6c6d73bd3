// The desktop's output, kept for as long as the program runs: a silent
// real-time clock mixes whenever the sound system's output does not, and a
// thread of its own opens the chosen output, watches it, opens it again
// after it was lost and moves to another one when that is chosen. Every call
// into the sound system happens on that thread, so a server that does not
// answer holds up nothing but it.
#include "playback/AudioBackend.h"
#include "playback/Device.h"
#include "platform/StoppableThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zel::playback {

namespace {

using Clock = std::chrono::steady_clock;

// How long the first open may take before the silent clock starts to mix:
// until then nothing mixes, so the first sound of a quick start is heard.
constexpr auto kStartGrace = std::chrono::seconds(1);
// A first open that takes longer than the grace, as on a busy machine, is
// not yet a silent output: the output is reported silent only when the open
// failed or has not delivered a block for this much longer.
constexpr auto kReportGrace = std::chrono::seconds(2);
// An output that asks for no block for this long is lost even though the
// sound system still reports it playing. Servers routinely pause a new or
// resumed stream for up to two seconds, which must not count.
constexpr auto kSilenceLimit = std::chrono::milliseconds(4500);
constexpr auto kRetryInterval = std::chrono::seconds(2);
// How often the output is checked, a new choice looked for and, less often,
// the sound system's list of outputs taken. A lost output is noticed this
// much later at most; until then the mix only waits, so nothing is lost,
// and a longer interval keeps the thread from waking while nothing happens.
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
constexpr auto kNamesInterval = std::chrono::seconds(2);
// How long stopping waits for the output to close before leaving the close
// to finish by itself.
constexpr auto kCloseLimit = std::chrono::milliseconds(300);

// Decides, block by block, who mixes: the current output or the silent
// clock, never both, and no one at all once detached. Outputs are told apart
// by an id, so that a late block asked for by an output already given up is
// answered with silence and touches nothing else. The clock sleeps for as
// long as it may not mix, woken when an output is revoked and at detach.
class Handover {
public:
    explicit Handover(RenderFn render) : m_render(std::move(render)) {}

    void start() {
        std::lock_guard lock(m_mutex);
        m_graceEnds = Clock::now() + kStartGrace;
        m_reportHeardUntil = m_graceEnds + kReportGrace;
    }

    ClockTurn awaitClockTurn() {
        std::unique_lock lock(m_mutex);
        bool waited = false;
        while (m_render && !clockMayMix()) {
            waited = true;
            if (m_outputMixing) m_clockWake.wait(lock);
            else m_clockWake.wait_until(lock, m_graceEnds);
        }
        if (!m_render) return ClockTurn::End;
        return waited ? ClockTurn::MixAfterWait : ClockTurn::Mix;
    }

    // The output may have taken over since the clock's turn came.
    void clockBlock(float* out, size_t frames) {
        std::lock_guard lock(m_mutex);
        if (m_render && clockMayMix()) m_render(out, frames, nullptr);
    }

    // An output given up on is answered with silence that lasts only until
    // its close, as it is never woken again.
    bool outputBlock(uint64_t id, float* out, size_t frames, uint64_t* first) {
        std::lock_guard lock(m_mutex);
        if (!m_render || id != m_current) {
            std::fill(out, out + frames * kMixChannels, 0.0f);
            return true;
        }
        // From the output's first block on the clock stands aside, also
        // through gaps between blocks: the mix waits for the output.
        m_outputMixing = true;
        ++m_outputBlocks;
        return m_render(out, frames, first);
    }

    // The output that may take over from the clock with its first block.
    void offer(uint64_t id) {
        std::lock_guard lock(m_mutex);
        m_current = id;
        m_outputBlocks = 0;
    }

    // The current output is lost, or could not be opened: the clock mixes.
    // Moving to another output, the gap until that one plays is no silent
    // output yet, as long as it lasts no longer than a first open may, and
    // it leaves the first open's grace alone.
    void revoke(bool moving) {
        std::lock_guard lock(m_mutex);
        m_current = 0;
        m_outputMixing = false;
        if (moving) {
            m_reportHeardUntil = std::max(m_reportHeardUntil, Clock::now() + kReportGrace);
        } else {
            m_graceOver = true;
            m_reportHeardUntil = Clock::time_point::min();
        }
        m_clockWake.notify_all();
    }

    uint64_t outputBlocks() const {
        std::lock_guard lock(m_mutex);
        return m_outputBlocks;
    }

    bool heard() const {
        std::lock_guard lock(m_mutex);
        return m_outputMixing || Clock::now() < m_reportHeardUntil;
    }

    // Returns once no block is being mixed; none is mixed afterwards.
    void detach() {
        std::lock_guard lock(m_mutex);
        m_render = nullptr;
        m_clockWake.notify_all();
    }

private:
    bool clockMayMix() const { return !m_outputMixing && (m_graceOver || Clock::now() >= m_graceEnds); }

    mutable std::mutex m_mutex;
    std::condition_variable m_clockWake;
    RenderFn m_render;               // null once detached
    uint64_t m_current = 0;          // the output that may mix; 0 none
    bool m_outputMixing = false;     // the current output has taken over
    uint64_t m_outputBlocks = 0;     // blocks the current output mixed
    bool m_graceOver = false;        // an open has failed or an output was lost
    Clock::time_point m_graceEnds = Clock::time_point::max();
    // Until then the output counts as heard although no output mixes.
    Clock::time_point m_reportHeardUntil = Clock::time_point::max();
};

// The thread that keeps the sound system's output open. It owns all it
// touches through shared pointers, so that it may be left behind, stuck in a
// server that does not answer, and finish safely whenever that server wakes.
class OutputKeeper {
public:
    OutputKeeper(std::shared_ptr<Handover> handover, std::shared_ptr<OutputChoice> choice,
                 std::shared_ptr<AudioBackend> backend, uint32_t rateHz)
        : m_handover(std::move(handover)),
          m_choice(std::move(choice)),
          m_backend(std::move(backend)),
          m_rateHz(rateHz) {}

    static void start(const std::shared_ptr<OutputKeeper>& keeper) {
        keeper->m_thread.start([keeper] { keeper->run(); }, "zel-output");
    }

    void stop() { m_thread.stopWithin(kCloseLimit); }

    void wake() { m_backend->wake(); }
    const AudioBackend& backend() const { return *m_backend; }

private:
    void run() {
        uint64_t lastId = 0;
        uint64_t lastGeneration = m_choice->wanted().generation;
        Clock::time_point nextAttempt = Clock::now();
        while (waitForAttempt(nextAttempt, lastGeneration)) {
            const OutputChoice::Wanted wanted = m_choice->wanted();
            lastGeneration = wanted.generation;
            const uint64_t id = ++lastId;
            m_handover->offer(id);
            const bool opened = m_backend->open(wanted.name, m_rateHz, kDeviceBlockFrames,
                                                [handover = m_handover, id](float* out, size_t frames,
                                                                            uint64_t* first) {
                                                    return handover->outputBlock(id, out, frames, first);
                                                });
            if (opened) watchUntilLostOrMoved(wanted.generation);
            else if (!wanted.name.empty()) m_choice->fallBack(wanted.generation);
            const bool moving = m_choice->wanted().generation != wanted.generation;
            m_handover->revoke(moving);
            nextAttempt = moving ? Clock::now() : Clock::now() + kRetryInterval;
            if (opened) m_backend->close();
        }
    }

    // Sleeps until the next attempt is due, or at once when another output
    // has been chosen since the last one; false once a stop is asked for.
    bool waitForAttempt(Clock::time_point due, uint64_t lastGeneration) {
        do {
            if (!m_thread.sleepUntil(std::min(due, Clock::now() + kWatchInterval))) return false;
        } while (Clock::now() < due && m_choice->wanted().generation == lastGeneration);
        return true;
    }

    // Returns when the output is lost, another one is chosen or a stop is
    // asked for.
    void watchUntilLostOrMoved(uint64_t generation) {
        uint64_t blocksSeen = m_handover->outputBlocks();
        Clock::time_point lastProgress = Clock::now();
        Clock::time_point namesDue = lastProgress;
        do {
            if (!m_backend->playing() || m_choice->wanted().generation != generation) return;
            const uint64_t blocks = m_handover->outputBlocks();
            const Clock::time_point now = Clock::now();
            if (now >= namesDue) {
                m_choice->setNames(m_backend->outputNames());
                namesDue = now + kNamesInterval;
            }
            if (blocks != blocksSeen) {
                blocksSeen = blocks;
                lastProgress = now;
            } else if (now - lastProgress > kSilenceLimit) {
                return;
            }
        } while (m_thread.sleepFor(kWatchInterval));
    }

    const std::shared_ptr<Handover> m_handover;
    const std::shared_ptr<OutputChoice> m_choice;
    const std::shared_ptr<AudioBackend> m_backend;
    const uint32_t m_rateHz;
    zel::platform::StoppableThread m_thread;
};

class DefaultDevice final : public Device {
public:
    DefaultDevice(RenderFn render, uint32_t rateHz, std::shared_ptr<OutputChoice> choice,
                  std::shared_ptr<AudioBackend> backend)
        : m_handover(std::make_shared<Handover>(std::move(render))),
          m_clock(OpenSilentDevice(
              [handover = m_handover](float* out, size_t frames, uint64_t*) {
                  handover->clockBlock(out, frames);
                  return false;
              },
              rateHz,
              [handover = m_handover] { return handover->awaitClockTurn(); })),
          m_keeper(std::make_shared<OutputKeeper>(m_handover, std::move(choice), std::move(backend), rateHz)) {}
    ~DefaultDevice() override { stop(); }

    void start() override {
        m_handover->start();
        m_clock->start();
        OutputKeeper::start(m_keeper);
    }

    void stop() override {
        m_handover->detach();
        m_clock->stop();
        m_keeper->stop();
    }

    State state() const override { return m_handover->heard() ? State::Heard : State::Silent; }

    void wake() override { m_keeper->wake(); }
    uint64_t heardFrame() const override { return m_keeper->backend().heardFrame(); }
    uint64_t replaceableFrame() const override { return m_keeper->backend().replaceableFrame(); }

private:
    const std::shared_ptr<Handover> m_handover;
    const std::unique_ptr<Device> m_clock;
    const std::shared_ptr<OutputKeeper> m_keeper;
};

}  // namespace

std::unique_ptr<Device> OpenDefaultDevice(RenderFn render, uint32_t rateHz, std::shared_ptr<OutputChoice> choice,
                                          std::shared_ptr<AudioBackend> backend) {
    return std::make_unique<DefaultDevice>(std::move(render), rateHz, std::move(choice), std::move(backend));
}

std::unique_ptr<Device> OpenDefaultDevice(RenderFn render, uint32_t rateHz, std::shared_ptr<OutputChoice> choice) {
    return OpenDefaultDevice(std::move(render), rateHz, std::move(choice), MakeDesktopBackend());
}

}  // namespace zel::playback
