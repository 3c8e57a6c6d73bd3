// Decoding into a stream's ring, and mixing out of it.
#include "playback/EngineStream.h"

#include <algorithm>

namespace zel::playback {

// Frames are written below as a left and a right sample.
static_assert(kMixChannels == 2);

EngineStream::EngineStream(uint32_t streamHandle, std::unique_ptr<Decoder> decoder,
                           size_t ringFrames)
    : handle(streamHandle), ring(ringFrames), m_decoder(std::move(decoder)) {}

bool EngineStream::decodeAhead(size_t maxFrames) {
    if (m_decodeEnded.load(std::memory_order_relaxed)) return false;
    const size_t frames = std::min(maxFrames, ring.spaceFrames());
    if (frames == 0) return false;
    const size_t got = m_decoder->channels() == 1 ? decodeMono(frames) : decodeStereo(frames);
    // A short read is the decoder's end; the flag is published after the
    // last frames are in the ring.
    if (got < frames) m_decodeEnded.store(true, std::memory_order_release);
    return true;
}

size_t EngineStream::decodeMono(size_t frames) {
    m_decoded.resize(frames);
    const size_t got = m_decoder->read(m_decoded.data(), frames);
    for (size_t done = 0; done < got;) {
        size_t region = 0;
        float* target = ring.freeRegion(region);
        region = std::min(region, got - done);
        for (size_t i = 0; i < region; ++i) {
            target[kMixChannels * i] = target[kMixChannels * i + 1] = m_decoded[done + i];
        }
        ring.commit(region);
        done += region;
    }
    return got;
}

size_t EngineStream::decodeStereo(size_t frames) {
    size_t done = 0;
    while (done < frames) {
        size_t region = 0;
        float* target = ring.freeRegion(region);
        const size_t asked = std::min(region, frames - done);
        const size_t got = m_decoder->read(target, asked);
        ring.commit(got);
        done += got;
        if (got < asked) break;
    }
    return done;
}

void EngineStream::mixInto(float* out, size_t frames, uint32_t rampFrames) {
    // The end flag first: read after it, the ring count is final.
    const bool decoderDone = decodeEnded();
    size_t done = 0;
    while (done < frames) {
        size_t region = 0;
        const float* stereo = ring.readableRegion(region);
        region = std::min(region, frames - done);
        if (region == 0) break;
        tap.push(stereo, region);
        addWithGain(stereo, out + done * kMixChannels, region, rampFrames);
        ring.consume(region);
        done += region;
    }
    tap.pushSilence(frames - done);
    if (decoderDone && ring.availableFrames() == 0) {
        ended = true;
        playing = false;
    }
}

void EngineStream::addWithGain(const float* stereo, float* out, size_t frames,
                               uint32_t rampFrames) {
    if (m_targetGain != m_ramp.target()) m_ramp.rampTo(m_targetGain, rampFrames);
    size_t frame = 0;
    for (; frame < frames && m_ramp.ramping(); ++frame) {
        const float gain = m_ramp.next();
        const size_t left = kMixChannels * frame;
        out[left] += stereo[left] * gain;
        out[left + 1] += stereo[left + 1] * gain;
    }
    // Most streams of a comparison play silently; they cost nothing here.
    const float gain = m_ramp.gain();
    if (gain == 0.0f) return;
    for (size_t sample = kMixChannels * frame; sample < kMixChannels * frames; ++sample) {
        out[sample] += stereo[sample] * gain;
    }
}

void EngineStream::setGain(float gain) {
    m_targetGain = gain;
    if (!playing) m_ramp.jumpTo(gain);
}

}  // namespace zel::playback
