// Turns a stream procedure's 16-bit PCM bytes into float frames.
#include "playback/UserStreamDecoder.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace zel::playback {

namespace {

// Most frames asked of the procedure in one call; bounds the byte buffer.
constexpr size_t kFramesPerCall = 4096;

// The seek procedures of the user streams that live, by handle: they are set
// after the stream exists, from any thread, while its decoder runs on the
// decoding thread.
std::mutex g_seekProcMutex;
std::map<HSTREAM, SEEKPROC*> g_seekProcs;

SEEKPROC* SeekProcOf(HSTREAM handle) {
    std::lock_guard lock(g_seekProcMutex);
    const auto found = g_seekProcs.find(handle);
    return found == g_seekProcs.end() ? nullptr : found->second;
}

class UserStreamDecoder final : public Decoder {
public:
    UserStreamDecoder(uint32_t rateHz, int channels, STREAMPROC* proc, HSTREAM handle,
                      uint32_t user)
        : m_rateHz(rateHz),
          m_channels(channels),
          m_bytesPerFrame(2 * static_cast<size_t>(channels)),
          m_proc(proc),
          m_handle(handle),
          m_user(user),
          m_bytes(kFramesPerCall * m_bytesPerFrame) {
        std::lock_guard lock(g_seekProcMutex);
        g_seekProcs[handle] = nullptr;
    }

    ~UserStreamDecoder() override {
        std::lock_guard lock(g_seekProcMutex);
        g_seekProcs.erase(m_handle);
    }
    UserStreamDecoder(const UserStreamDecoder&) = delete;
    UserStreamDecoder& operator=(const UserStreamDecoder&) = delete;

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }

    size_t read(float* out, size_t frames) override {
        size_t framesDone = 0;
        while (!m_ended && framesDone < frames) {
            const size_t framesAsked = std::min(frames - framesDone, kFramesPerCall);
            const size_t bytesAsked = framesAsked * m_bytesPerFrame;
            const size_t bytesGot = std::min<size_t>(
                m_proc(m_handle, m_bytes.data(), static_cast<uint32_t>(bytesAsked), m_user),
                bytesAsked);
            // Requests are whole frames, so a partial frame can only come
            // with a short count; it ends the stream and cannot be played.
            if (bytesGot < bytesAsked) m_ended = true;
            const size_t framesGot = bytesGot / m_bytesPerFrame;
            convert(framesGot, out + framesDone * m_channels);
            framesDone += framesGot;
        }
        return framesDone;
    }

    bool seek(uint64_t frame) override {
        SEEKPROC* proc = SeekProcOf(m_handle);
        if (proc == nullptr || proc(m_handle, frame, m_user) == 0) return false;
        m_ended = false;
        return true;
    }

private:
    void convert(size_t frames, float* out) const {
        const size_t samples = frames * m_channels;
        for (size_t i = 0; i < samples; ++i) {
            const auto low = static_cast<uint16_t>(m_bytes[2 * i]);
            const auto high = static_cast<uint16_t>(m_bytes[2 * i + 1]);
            const auto sample = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
            out[i] = static_cast<float>(sample) * (1.0f / 32768.0f);
        }
    }

    uint32_t m_rateHz;
    int m_channels;
    size_t m_bytesPerFrame;
    STREAMPROC* m_proc;
    HSTREAM m_handle;
    uint32_t m_user;
    std::vector<uint8_t> m_bytes;
    bool m_ended = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeUserStreamDecoder(uint32_t rateHz, int channels, STREAMPROC* proc,
                                               HSTREAM handle, uint32_t user) {
    if (rateHz == 0 || (channels != 1 && channels != 2) || proc == nullptr) return nullptr;
    return std::make_unique<UserStreamDecoder>(rateHz, channels, proc, handle, user);
}

bool SetUserStreamSeekProc(HSTREAM handle, SEEKPROC* proc) {
    std::lock_guard lock(g_seekProcMutex);
    const auto found = g_seekProcs.find(handle);
    if (found == g_seekProcs.end()) return false;
    found->second = proc;
    return true;
}

}  // namespace zel::playback
