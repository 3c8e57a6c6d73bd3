// The desktop's output through SDL's audio subsystem, with a watchdog that
// hands over to the silent real-time output when the device goes away.
#include "playback/Device.h"
#include "playback/DeviceThread.h"

#include <SDL.h>

#include <atomic>
#include <chrono>

namespace zel::playback {

namespace {

constexpr Uint16 kBlockFrames = 512;
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// A device that has not asked for a block for this long has gone away even
// if SDL still reports it as playing. Some sound servers take a second to
// start a new stream, so the first block gets longer.
constexpr auto kFirstBlockLimit = std::chrono::seconds(3);
constexpr auto kSilenceLimit = std::chrono::seconds(1);

class SdlDevice final : public Device {
public:
    SdlDevice(RenderFn render, uint32_t rateHz) : m_render(std::move(render)), m_rateHz(rateHz) {}
    ~SdlDevice() override {
        stop();
        if (m_subsystemOpen) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open() {
        // A library that only plays sound must leave the process's signals
        // alone: SDL would turn SIGINT and SIGTERM into quit events that
        // nothing reads, and the program could no longer be ended by them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        m_subsystemOpen = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(m_rateHz);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kBlockFrames;
        want.callback = &SdlDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the backend runs.
        m_deviceId = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return m_deviceId != 0;
    }

    void start() override {
        SDL_PauseAudioDevice(m_deviceId, 0);
        m_watchdog.start([this] { watch(); });
    }

    void stop() override {
        m_watchdog.stop();
        // SDL_CloseAudioDevice returns after its thread has ended, so the
        // callback has returned for the last time.
        if (m_deviceId != 0) SDL_CloseAudioDevice(m_deviceId);
        m_deviceId = 0;
        if (m_fallback) m_fallback->stop();
    }

    State state() const override {
        return m_fallBackDone.load(std::memory_order_acquire) ? State::Silent : State::Heard;
    }

private:
    static void SDLCALL callback(void* userdata, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlDevice*>(userdata);
        const auto frames = static_cast<size_t>(bytes) / (2 * sizeof(float));
        self->m_render(reinterpret_cast<float*>(stream), frames);
        self->m_blocks.fetch_add(1, std::memory_order_relaxed);
    }

    void watch() {
        using Clock = std::chrono::steady_clock;
        uint64_t lastBlocks = m_blocks.load(std::memory_order_relaxed);
        Clock::time_point lastProgress = Clock::now();
        while (m_watchdog.sleepFor(kWatchInterval)) {
            const uint64_t blocks = m_blocks.load(std::memory_order_relaxed);
            const Clock::time_point now = Clock::now();
            if (blocks != lastBlocks) {
                lastBlocks = blocks;
                lastProgress = now;
            }
            // A device that SDL has lost (what SDL_AUDIODEVICEREMOVED
            // announces) reports itself stopped; polling needs no event loop.
            const bool removed = SDL_GetAudioDeviceStatus(m_deviceId) != SDL_AUDIO_PLAYING;
            const auto limit = blocks == 0 ? kFirstBlockLimit : kSilenceLimit;
            if (removed || now - lastProgress > limit) {
                fallBack();
                return;
            }
        }
    }

    // Watchdog thread.
    void fallBack() {
        SDL_CloseAudioDevice(m_deviceId);
        m_deviceId = 0;
        m_fallback = OpenSilentDevice(m_render, m_rateHz);
        m_fallback->start();
        m_fallBackDone.store(true, std::memory_order_release);
    }

    const RenderFn m_render;
    const uint32_t m_rateHz;
    bool m_subsystemOpen = false;
    SDL_AudioDeviceID m_deviceId = 0;  // 0 once closed; watchdog or stop() after join
    std::atomic<uint64_t> m_blocks{0};  // callbacks so far
    std::unique_ptr<Device> m_fallback; // made by the watchdog, used after its join
    std::atomic<bool> m_fallBackDone{false};
    DeviceThread m_watchdog;
};

}  // namespace

std::unique_ptr<Device> OpenDefaultDevice(RenderFn render, uint32_t rateHz) {
    auto device = std::make_unique<SdlDevice>(render, rateHz);
    if (device->open()) return device;
    return OpenSilentDevice(std::move(render), rateHz);
}

}  // namespace zel::playback
