// A silent output that renders blocks at the pace of a real device, on
// absolute deadlines of std::chrono::steady_clock, counted from the start,
// so that it never drifts.
#include "playback/Device.h"
#include "platform/StoppableThread.h"

#include <chrono>
#include <vector>

namespace zel::playback {

namespace {

class SilentDevice final : public Device {
public:
    SilentDevice(RenderFn render, uint32_t rateHz)
        : m_render(std::move(render)), m_rateHz(rateHz) {}
    ~SilentDevice() override { stop(); }

    void start() override { m_thread.start([this] { run(); }); }
    void stop() override { m_thread.stop(); }
    State state() const override { return State::Silent; }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        std::vector<float> block(kDeviceBlockFrames * kMixChannels);
        const Clock::time_point begin = Clock::now();
        uint64_t framesRendered = 0;
        do {
            m_render(block.data(), kDeviceBlockFrames);
            framesRendered += kDeviceBlockFrames;
        } while (m_thread.sleepUntil(begin + playTime(framesRendered)));
    }

    // Whole seconds and the rest apart, so that the product never overflows
    // however long the output runs.
    std::chrono::nanoseconds playTime(uint64_t frames) const {
        return std::chrono::seconds(frames / m_rateHz) +
               std::chrono::nanoseconds((frames % m_rateHz) * 1'000'000'000 / m_rateHz);
    }

    const RenderFn m_render;
    const uint32_t m_rateHz;
    zel::platform::StoppableThread m_thread;
};

}  // namespace

std::unique_ptr<Device> OpenSilentDevice(RenderFn render, uint32_t rateHz) {
    return std::make_unique<SilentDevice>(std::move(render), rateHz);
}

}  // namespace zel::playback
