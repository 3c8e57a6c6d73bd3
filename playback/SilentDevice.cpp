// A silent output that renders blocks at the pace of a real device, on
// absolute deadlines of CLOCK_MONOTONIC so that it never drifts.
#include "playback/Device.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::playback {

namespace {

constexpr size_t kBlockFrames = 512;

class SilentDevice final : public Device {
public:
    SilentDevice(RenderFn render, uint32_t rateHz)
        : m_render(std::move(render)), m_rateHz(rateHz) {}
    ~SilentDevice() override { stop(); }

    void start() override {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) return;
        m_stopping = false;
        m_thread = std::thread(&SilentDevice::run, this);
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        std::vector<float> block(kBlockFrames * 2);
        const Clock::time_point begin = Clock::now();
        uint64_t framesRendered = 0;
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            m_render(block.data(), kBlockFrames);
            framesRendered += kBlockFrames;
            // Whole seconds and the rest apart, so that the product never
            // overflows however long the output runs.
            const auto due = begin + std::chrono::seconds(framesRendered / m_rateHz) +
                             std::chrono::nanoseconds((framesRendered % m_rateHz) * 1'000'000'000 / m_rateHz);
            lock.lock();
            m_wake.wait_until(lock, due, [this] { return m_stopping; });
        }
    }

    const RenderFn m_render;
    const uint32_t m_rateHz;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;  // guarded by m_mutex
    std::thread m_thread;     // guarded by m_mutex
};

}  // namespace

std::unique_ptr<Device> OpenSilentDevice(RenderFn render, uint32_t rateHz) {
    return std::make_unique<SilentDevice>(std::move(render), rateHz);
}

}  // namespace zel::playback
