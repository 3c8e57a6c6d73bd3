// The no-sound device: the caller pulls every block, so results never depend
// on thread timing.
#include "playback/Device.h"

namespace zel::playback {

namespace {

class NoSoundDevice final : public Device {
public:
    explicit NoSoundDevice(RenderFn render) : m_render(std::move(render)) {}

    void start() override {}
    void stop() override {}
    State state() const override { return State::Render; }

    size_t pull(float* out, size_t frames) override {
        m_render(out, frames, nullptr);
        return frames;
    }

private:
    RenderFn m_render;
};

}  // namespace

std::unique_ptr<Device> OpenNoSoundDevice(RenderFn render) {
    return std::make_unique<NoSoundDevice>(std::move(render));
}

}  // namespace zel::playback
