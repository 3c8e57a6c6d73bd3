// Which sound system the default device plays on.
#include "playback/AudioBackend.h"

#include <cstdlib>
#include <cstring>

namespace zel::playback {

namespace {

// Whether SDL_AUDIODRIVER, which names the sound system to use, leaves the
// choice to us or names PulseAudio.
bool PulseAllowed() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0;
}

// The server when there is one, else whatever SDL finds (ALSA and the
// others). Each open looks for the server afresh, so one that is started
// later, or again, is taken up at the next open.
class DesktopBackend final : public AudioBackend {
public:
    bool open(const std::string& name, uint32_t rateHz, size_t blockFrames, RenderFn onBlock) override {
        if (PulseAllowed() && m_pulse->open(name, rateHz, blockFrames, onBlock)) m_open = m_pulse;
        else if (m_sdl->open(name, rateHz, blockFrames, std::move(onBlock))) m_open = m_sdl;
        else m_open = nullptr;
        return m_open != nullptr;
    }
    std::vector<std::string> outputNames() override {
        return m_open ? m_open->outputNames() : std::vector<std::string>{};
    }
    bool playing() override { return m_open && m_open->playing(); }
    // Only the server's output queues silence ahead; waking it while SDL
    // plays, or while closed, does nothing.
    void wake() override { m_pulse->wake(); }
    // Only the server's output holds blocks ahead, and says so only while open.
    uint64_t heardFrame() const override { return m_pulse->heardFrame(); }
    uint64_t replaceableFrame() const override { return m_pulse->replaceableFrame(); }
    void close() override {
        if (m_open) m_open->close();
        m_open = nullptr;
    }

private:
    const std::shared_ptr<AudioBackend> m_pulse = MakePulseBackend();
    const std::shared_ptr<AudioBackend> m_sdl = MakeSdlBackend();
    std::shared_ptr<AudioBackend> m_open;
};

}  // namespace

std::shared_ptr<AudioBackend> MakeDesktopBackend() { return std::make_shared<DesktopBackend>(); }

}  // namespace zel::playback
