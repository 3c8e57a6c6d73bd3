// libmpg123 behind the Decoder interface: native rate, float output, gapless.
#include "playback/MpegDecoder.h"

#include <mpg123.h>

#include <mutex>

namespace zel::playback {

namespace {

// Consecutive reads without usable output (decoding errors, frames in
// another format) after which a file counts as ended. libmpg123 resyncs past
// a damaged frame by itself, so failures that keep coming mean there is
// nothing left to play: the rest is lost data, or another stream joined on
// in a format this one cannot take.
constexpr int kMaxConsecutiveErrors = 16;

bool InitLibrary() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using HandlePtr = std::unique_ptr<mpg123_handle, HandleDeleter>;

// Allows float output at every rate the library knows, so that it never
// resamples or changes the channel count on its own.
bool AllowNativeFloatFormats(mpg123_handle* handle) {
    if (mpg123_format_none(handle) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO,
                          MPG123_ENC_FLOAT_32) != MPG123_OK) {
            return false;
        }
    }
    return true;
}

class MpegDecoder final : public Decoder {
public:
    MpegDecoder(HandlePtr handle, uint32_t rateHz, int channels)
        : m_handle(std::move(handle)), m_rateHz(rateHz), m_channels(channels) {}

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }

    size_t read(float* out, size_t frames) override {
        const size_t bytesPerFrame = sizeof(float) * static_cast<size_t>(m_channels);
        size_t framesDone = 0;
        while (!m_ended && framesDone < frames) {
            // Partial frames never occur with float output: libmpg123 writes
            // whole samples for every channel.
            auto* target = reinterpret_cast<unsigned char*>(out + framesDone * m_channels);
            size_t bytesDone = 0;
            const int result = mpg123_read(m_handle.get(), target,
                                           (frames - framesDone) * bytesPerFrame, &bytesDone);
            // Output in another rate or channel count is left where it was
            // written, to be overwritten: it would play at the wrong speed.
            const bool progressed = m_inStreamFormat && bytesDone > 0;
            if (progressed) framesDone += bytesDone / bytesPerFrame;
            if (result == MPG123_DONE) {
                m_ended = true;
                break;
            }
            // The data returned with MPG123_NEW_FORMAT is still in the old
            // format; what follows is in the new one.
            if (result == MPG123_NEW_FORMAT) m_inStreamFormat = IsStreamFormat();
            if (progressed) {
                m_consecutiveErrors = 0;
            } else if (++m_consecutiveErrors >= kMaxConsecutiveErrors) {
                m_ended = true;
            }
        }
        return framesDone;
    }

private:
    bool IsStreamFormat() {
        long rateHz = 0;
        int channels = 0;
        int encoding = 0;
        return mpg123_getformat(m_handle.get(), &rateHz, &channels, &encoding) == MPG123_OK &&
               rateHz == static_cast<long>(m_rateHz) && channels == m_channels &&
               encoding == MPG123_ENC_FLOAT_32;
    }

    HandlePtr m_handle;
    uint32_t m_rateHz;
    int m_channels;
    bool m_ended = false;
    bool m_inStreamFormat = true;  // the frames being decoded have m_rateHz and m_channels
    int m_consecutiveErrors = 0;
};

}  // namespace

std::unique_ptr<Decoder> OpenMpegDecoder(int fd) {
    if (!InitLibrary()) return nullptr;
    HandlePtr handle(mpg123_new(nullptr, nullptr));
    if (!handle) return nullptr;

    // Gapless decoding trims the encoder delay and padding that a LAME/Info
    // tag records. A file without such a tag keeps its encoder delay: nothing
    // says how long it is, so nothing is trimmed. MPG123_NO_FRANKENSTEIN is
    // not set: in libmpg123 1.31 it ends the track at the first header that
    // differs from the first one, and resyncing inside a damaged stretch
    // meets such headers in the garbage. read() drops frames in another
    // format instead. Automatic resampling is off: the caller resamples with
    // libsoxr.
    const long flags = MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT;
    if (mpg123_param(handle.get(), MPG123_FLAGS, flags, 0) != MPG123_OK ||
        !AllowNativeFloatFormats(handle.get()) ||
        mpg123_open_fd(handle.get(), fd) != MPG123_OK) {
        return nullptr;
    }

    long rateHz = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &rateHz, &channels, &encoding) != MPG123_OK ||
        rateHz <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32) {
        return nullptr;
    }
    return std::make_unique<MpegDecoder>(std::move(handle), static_cast<uint32_t>(rateHz),
                                         channels);
}

}  // namespace zel::playback
