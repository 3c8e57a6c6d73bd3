// A silent output that renders blocks at the pace of a real device, on
// absolute deadlines of std::chrono::steady_clock, counted from the start or
// from the end of the latest wait for its turn, so that it never drifts.
#include "playback/Device.h"
#include "platform/StoppableThread.h"

#include <chrono>
#include <vector>

namespace zel::playback {

namespace {

class SilentDevice final : public Device {
public:
    SilentDevice(RenderFn render, uint32_t rateHz, ClockTurnFn awaitTurn)
        : m_render(std::move(render)), m_rateHz(rateHz), m_awaitTurn(std::move(awaitTurn)) {}
    ~SilentDevice() override { stop(); }

    void start() override { m_thread.start([this] { run(); }, "zel-clock"); }
    void stop() override { m_thread.stop(); }
    State state() const override { return State::Silent; }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        std::vector<float> block(kDeviceBlockFrames * kMixChannels);
        Clock::time_point begin = Clock::now();
        uint64_t framesRendered = 0;
        do {
            const ClockTurn turn = m_awaitTurn();
            if (turn == ClockTurn::End) return;
            if (turn == ClockTurn::MixAfterWait) {
                begin = Clock::now();
                framesRendered = 0;
            }
            m_render(block.data(), kDeviceBlockFrames, nullptr);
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
    const ClockTurnFn m_awaitTurn;
    zel::platform::StoppableThread m_thread;
};

}  // namespace

std::unique_ptr<Device> OpenSilentDevice(RenderFn render, uint32_t rateHz, ClockTurnFn awaitTurn) {
    return std::make_unique<SilentDevice>(std::move(render), rateHz, std::move(awaitTurn));
}

}  // namespace zel::playback
