// libmpg123 behind the Decoder interface: native rate, float output, gapless.
#include "playback/MpegDecoder.h"

#include <mpg123.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zel::playback {

namespace {

// Consecutive reads without usable output (decoding errors, frames in
// another format) after which a file counts as ended. libmpg123 resyncs past
// a damaged frame by itself, so failures that keep coming mean there is
// nothing left to play: the rest is lost data, or another stream joined on
// in a format this one cannot take.
constexpr int kMaxConsecutiveErrors = 16;
// Frames decoded at a time when a seek that landed early catches up.
constexpr size_t kSkipChunkFrames = 4096;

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
        size_t framesDone = std::min(frames, m_paddingFrames);
        std::fill_n(out, framesDone * static_cast<size_t>(m_channels), 0.0f);
        m_paddingFrames -= framesDone;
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
            if (result == MPG123_NEW_FORMAT) m_inStreamFormat = isStreamFormat();
            if (progressed) {
                m_consecutiveErrors = 0;
            } else if (++m_consecutiveErrors >= kMaxConsecutiveErrors) {
                m_ended = true;
            }
        }
        return framesDone;
    }

    // With MPG123_GAPLESS the offsets are those of the trimmed stream, and
    // libmpg123 decodes the frames a seek lands in from far enough back
    // that the bit reservoir is whole, so a seek is sample-exact. In a
    // damaged stretch it may land elsewhere: the difference is skipped or
    // padded with silence, so the stream stays on the frame asked for.
    bool seek(uint64_t frame) override {
        const off_t landed = mpg123_seek(m_handle.get(), static_cast<off_t>(frame), SEEK_SET);
        if (landed < 0) return false;
        m_ended = false;
        m_consecutiveErrors = 0;
        m_paddingFrames = 0;
        const auto reached = static_cast<uint64_t>(landed);
        if (reached > frame) m_paddingFrames = static_cast<size_t>(reached - frame);
        return reached >= frame || skip(frame - reached);
    }

    uint64_t lengthFrames() const override {
        const off_t length = mpg123_length(m_handle.get());
        return length > 0 ? static_cast<uint64_t>(length) : 0;
    }

private:
    bool skip(uint64_t frames) {
        std::vector<float> scratch(kSkipChunkFrames * static_cast<size_t>(m_channels));
        while (frames > 0) {
            const size_t asked = static_cast<size_t>(std::min<uint64_t>(frames, kSkipChunkFrames));
            if (read(scratch.data(), asked) < asked) return false;
            frames -= asked;
        }
        return true;
    }

    bool isStreamFormat() {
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
    size_t m_paddingFrames = 0;  // silence owed after a seek that landed late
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
