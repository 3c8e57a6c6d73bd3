// Decoding into a stream's ring, and mixing out of it.
#include "playback/EngineStream.h"

#include <algorithm>

namespace zel::playback {

EngineStream::EngineStream(uint32_t streamHandle, std::unique_ptr<Decoder> decoder,
                           size_t ringFrames)
    : handle(streamHandle), ring(ringFrames), m_decoder(std::move(decoder)) {}

bool EngineStream::decodeAhead(size_t maxFrames) {
    if (m_decodeEnded.load(std::memory_order_relaxed)) return false;
    const size_t frames = std::min(maxFrames, ring.spaceFrames());
    if (frames == 0) return false;

    const size_t channels = static_cast<size_t>(m_decoder->channels());
    m_decoded.resize(frames * channels);
    const size_t got = std::min(frames, m_decoder->read(m_decoded.data(), frames));
    if (channels == 1) {
        m_stereo.resize(frames * FrameRing::kChannels);
        for (size_t i = 0; i < got; ++i) m_stereo[2 * i] = m_stereo[2 * i + 1] = m_decoded[i];
        ring.write(m_stereo.data(), got);
    } else {
        ring.write(m_decoded.data(), got);
    }
    // A short read is the decoder's end; the flag is published after the
    // last frames are in the ring.
    if (got < frames) m_decodeEnded.store(true, std::memory_order_release);
    return true;
}

void EngineStream::take(float* stereo, size_t frames) {
    // The end flag first: read after it, the ring count is final.
    const bool decoderDone = decodeEnded();
    const size_t got = ring.read(stereo, frames);
    std::fill(stereo + got * FrameRing::kChannels, stereo + frames * FrameRing::kChannels, 0.0f);
    tap.push(stereo, frames);
    if (decoderDone && ring.availableFrames() == 0) {
        ended = true;
        playing = false;
    }
}

void EngineStream::addWithGain(const float* stereo, float* out, size_t frames,
                               uint32_t rampFrames) {
    if (m_targetGain != m_rampTarget) {
        m_rampTarget = m_targetGain;
        m_rampFramesLeft = std::max<uint32_t>(rampFrames, 1);
        m_rampStep = (m_rampTarget - m_gain) / static_cast<float>(m_rampFramesLeft);
    }
    for (size_t i = 0; i < frames; ++i) {
        if (m_rampFramesLeft > 0) {
            --m_rampFramesLeft;
            // The last step lands exactly on the target, free of rounding.
            m_gain = m_rampFramesLeft > 0 ? m_gain + m_rampStep : m_rampTarget;
        }
        out[2 * i] += stereo[2 * i] * m_gain;
        out[2 * i + 1] += stereo[2 * i + 1] * m_gain;
    }
}

void EngineStream::setGain(float gain) {
    m_targetGain = gain;
    if (!playing) {
        m_rampTarget = m_gain = gain;
        m_rampFramesLeft = 0;
    }
}

}  // namespace zel::playback
