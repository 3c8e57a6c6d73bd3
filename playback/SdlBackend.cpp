// The desktop's outputs through SDL's audio subsystem. Each open
// starts the subsystem afresh and each close quits it: SDL's sound server
// backends keep one connection for the subsystem's lifetime, and a server
// that died or was started since is reached only through a new one.
#include "playback/AudioBackend.h"

#include <SDL.h>

#include <mutex>

namespace zel::playback {

namespace {

// SDL's audio subsystem is one per process. A backend holds it from open to
// the end of close, so that a close stuck in a frozen server and left behind
// by its owner is never overlapped by the next output's open. Never
// destroyed: the process may end while a stuck close still holds it.
std::mutex& SubsystemOwnership() {
    static auto* ownership = new std::mutex;
    return *ownership;
}

class SdlBackend final : public AudioBackend {
public:
    bool open(const std::string& name, uint32_t rateHz, size_t blockFrames, RenderFn onBlock) override {
        m_ownership = std::unique_lock(SubsystemOwnership());
        m_onBlock = std::move(onBlock);
        // A library that only plays sound must leave the process's signals
        // alone: SDL would turn SIGINT and SIGTERM into quit events that
        // nothing reads, and the program could no longer be ended by them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "ZEL");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(rateHz);
            want.format = AUDIO_F32SYS;
            want.channels = static_cast<Uint8>(kMixChannels);
            want.samples = static_cast<Uint16>(blockFrames);
            want.callback = &SdlBackend::callback;
            want.userdata = this;
            SDL_AudioSpec have{};
            // No changes allowed: SDL converts to whatever the backend runs.
            m_deviceId = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
            if (m_deviceId != 0) {
                SDL_PauseAudioDevice(m_deviceId, 0);
                return true;
            }
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        release();
        return false;
    }

    std::vector<std::string> outputNames() override {
        std::vector<std::string> names;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            // Null for a device removed since the count was taken.
            if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
        }
        return names;
    }

    bool playing() override { return SDL_GetAudioDeviceStatus(m_deviceId) == SDL_AUDIO_PLAYING; }

    void close() override {
        // Returns after the device's thread has ended, so the callback has
        // returned for the last time.
        SDL_CloseAudioDevice(m_deviceId);
        m_deviceId = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        release();
    }

private:
    static void SDLCALL callback(void* userdata, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlBackend*>(userdata);
        self->m_onBlock(reinterpret_cast<float*>(stream), static_cast<size_t>(bytes) / (kMixChannels * sizeof(float)),
                        nullptr);
    }

    void release() {
        m_onBlock = nullptr;
        // SDL keeps its error text in storage of the calling thread that it
        // frees only for threads of its own.
        SDL_TLSCleanup();
        m_ownership.unlock();
    }

    std::unique_lock<std::mutex> m_ownership;
    RenderFn m_onBlock;                // set before the device opens, cleared after it closed
    SDL_AudioDeviceID m_deviceId = 0;  // 0 while closed
};

}  // namespace

std::shared_ptr<AudioBackend> MakeSdlBackend() { return std::make_shared<SdlBackend>(); }

}  // namespace zel::playback
