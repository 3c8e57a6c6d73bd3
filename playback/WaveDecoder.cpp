// libsndfile behind the Decoder interface, limited to RIFF WAVE files.
#include "playback/WaveDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zel::playback {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// sf_open touches process-wide state while it opens a file; reading through
// separate SNDFILE handles afterwards is safe in parallel.
std::mutex& OpenMutex() {
    static std::mutex mutex;
    return mutex;
}

// Far above full scale (1.0), so that no real recording is touched.
constexpr float kMaxLevel = 16.0f;

bool IsRiffWave(int format) {
    const int container = format & SF_FORMAT_TYPEMASK;
    // WAVE_FORMAT_EXTENSIBLE files are reported as WAVEX; both are RIFF WAVE.
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

class WaveDecoder final : public Decoder {
public:
    WaveDecoder(SndfilePtr file, uint32_t rateHz, int channels, uint64_t lengthFrames)
        : m_file(std::move(file)), m_rateHz(rateHz), m_channels(channels),
          m_lengthFrames(lengthFrames) {}

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }

    size_t read(float* out, size_t frames) override {
        if (m_ended) return 0;
        // libsndfile returns fewer frames only at the end of the data or on
        // an error it cannot read past; either way the stream ends there.
        const sf_count_t got = sf_readf_float(m_file.get(), out, static_cast<sf_count_t>(frames));
        const size_t framesDone = got > 0 ? static_cast<size_t>(got) : 0;
        if (framesDone < frames) m_ended = true;
        // A float file may hold NaN, infinite or absurdly large samples;
        // one would overflow or poison the resampler's state and, even at
        // volume 0, the whole mix.
        std::for_each(out, out + framesDone * static_cast<size_t>(m_channels), [](float& sample) {
            sample = std::isfinite(sample) ? std::clamp(sample, -kMaxLevel, kMaxLevel) : 0.0f;
        });
        return framesDone;
    }

    bool seek(uint64_t frame) override {
        if (frame > m_lengthFrames) return false;
        if (sf_seek(m_file.get(), static_cast<sf_count_t>(frame), SEEK_SET) < 0) return false;
        m_ended = false;
        return true;
    }

    uint64_t lengthFrames() const override { return m_lengthFrames; }

private:
    SndfilePtr m_file;
    uint32_t m_rateHz;
    int m_channels;
    uint64_t m_lengthFrames;
    bool m_ended = false;
};

}  // namespace

std::unique_ptr<Decoder> OpenWaveDecoder(int fd) {
    SF_INFO info{};
    SndfilePtr file;
    {
        std::lock_guard<std::mutex> lock(OpenMutex());
        file.reset(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
    }
    if (!file || !IsRiffWave(info.format) || info.samplerate <= 0 ||
        (info.channels != 1 && info.channels != 2)) {
        return nullptr;
    }
    const uint64_t length = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    return std::make_unique<WaveDecoder>(std::move(file), static_cast<uint32_t>(info.samplerate),
                                         info.channels, length);
}

}  // namespace zel::playback
