// Decoding into a stream's ring, across seeks and loop wraps, and mixing out
// of it.
#include "playback/EngineStream.h"

#include <algorithm>

namespace zel::playback {

namespace {

// More than the decoding thread decodes of one stream between two looks at
// its plan, so that a plan whose first wrap or end lies this far past what
// is decoded can be taken up where decoding stands.
constexpr uint64_t kPlanMarginFrames = 16384;

}  // namespace

// Frames are written below as a left and a right sample.
static_assert(kMixChannels == 2);

EngineStream::EngineStream(uint32_t streamHandle, std::unique_ptr<Decoder> decoder,
                           size_t ringFrames)
    : handle(streamHandle),
      decodesAnywhere(decoder->runsAnywhere()),
      ring(ringFrames),
      m_marks(ringFrames),
      m_decoder(std::move(decoder)) {
    m_lengthFrames.store(m_decoder->lengthFrames(), std::memory_order_relaxed);
    m_segments.push(Segment{});
}

void EngineStream::takeOrdersLocked() {
    m_shift = shift;
    if (!(plan == m_plan)) {
        m_plan = plan;
        const uint64_t wrapRing = planWrap();
        std::lock_guard lock(m_segmentMutex);
        m_segments.back().wrapRing = wrapRing;
    }
    if (!seekWanted()) return;
    m_seekTaken = seekRequest;
    ring.discard();
    {
        std::lock_guard lock(m_segmentMutex);
        m_segments.clear();
    }
    m_decodeEnded.store(false, std::memory_order_release);
    beginSegment(seekTarget);
    m_repositionDue = true;
}

void EngineStream::beginSegment(uint64_t frame) {
    m_content = frame;
    m_decodedContent.store(frame, std::memory_order_relaxed);
    Segment segment;
    segment.ringStart = ring.writtenFrames();
    segment.contentStart = frame;
    segment.wrapRing = planWrap();
    segment.fadesIn = true;
    std::lock_guard lock(m_segmentMutex);
    m_segments.push(segment);
}

uint64_t EngineStream::planWrap() {
    m_wrapAt = m_plan.loops() && m_content < m_plan.loopEnd ? m_plan.loopEnd : kNoFrame;
    return m_wrapAt == kNoFrame ? kNoFrame : ring.writtenFrames() + (m_wrapAt - m_content);
}

void EngineStream::reposition(uint64_t frame) {
    const int64_t own = static_cast<int64_t>(frame) + m_shift;
    m_silenceFrames = own < 0 ? static_cast<uint64_t>(-own) : 0;
    const uint64_t ownFrame = own < 0 ? 0 : static_cast<uint64_t>(own);
    // A decoder already there is left alone: a user stream without a seek
    // procedure still plays from its start.
    if (ownFrame == m_ownFrame && !m_decoderEnded) return;
    m_ownFrame = ownFrame;
    m_decoderEnded = !m_decoder->seek(ownFrame);
}

uint64_t EngineStream::framesToEvent() const {
    if (m_wrapAt != kNoFrame) return m_wrapAt - m_content;
    if (!m_plan.loops() && m_plan.endFrame > 0) {
        return m_plan.endFrame > m_content ? m_plan.endFrame - m_content : 0;
    }
    return kNoFrame;
}

bool EngineStream::decodeAhead(size_t maxFrames) {
    if (m_repositionDue) {
        m_repositionDue = false;
        reposition(m_content);
    }
    if (m_decodeEnded.load(std::memory_order_relaxed)) return false;
    const size_t frames = std::min(maxFrames, ring.spaceFrames());
    size_t done = 0;
    bool ends = false;
    while (done < frames && !ends) {
        const uint64_t toEvent = framesToEvent();
        size_t got = 0;
        size_t asked = 0;
        if (toEvent > 0) {
            asked = static_cast<size_t>(std::min<uint64_t>(frames - done, toEvent));
            got = produce(asked);
            done += got;
            m_content += got;
            m_decodedContent.store(m_content, std::memory_order_relaxed);
        }
        // At a wrap, or at the end of a decoder that a loop wraps after.
        if (toEvent > 0 && got == asked) continue;
        if (!m_plan.loops()) {
            ends = true;
        } else {
            std::unique_lock lock(m_segmentMutex);
            if (m_segments.full()) break;
            lock.unlock();
            beginSegment(m_plan.loopStart);
            reposition(m_plan.loopStart);
        }
    }
    // The flag is published after the last frames are in the ring.
    if (ends) m_decodeEnded.store(true, std::memory_order_release);
    return done > 0 || ends;
}

size_t EngineStream::produce(size_t frames) {
    size_t done = static_cast<size_t>(std::min<uint64_t>(frames, m_silenceFrames));
    produceSilence(done);
    m_silenceFrames -= done;
    if (!m_decoderEnded && done < frames) {
        const size_t asked = frames - done;
        const size_t got = m_decoder->channels() == 1 ? decodeMono(asked) : decodeStereo(asked);
        m_ownFrame += got;
        done += got;
        // A short read is the decoder's end.
        if (got < asked) {
            m_decoderEnded = true;
            m_lengthFrames.store(m_ownFrame, std::memory_order_relaxed);
        }
    }
    // A stream that ends before its loop's end keeps to the loop in silence,
    // so that it wraps on the same frame as the others.
    if (m_decoderEnded && m_wrapAt != kNoFrame) done += produceSilence(frames - done);
    return done;
}

size_t EngineStream::produceSilence(size_t frames) {
    for (size_t done = 0; done < frames;) {
        size_t region = 0;
        float* target = ring.freeRegion(region);
        region = std::min(region, frames - done);
        std::fill_n(target, region * kMixChannels, 0.0f);
        ring.commit(region);
        done += region;
    }
    return frames;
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

uint64_t EngineStream::contentFrameLocked() {
    if (awaitingSeek || seekWanted()) return seekTarget;
    std::lock_guard lock(m_segmentMutex);
    const uint64_t read = ring.readFrames();
    const Segment& segment = m_segments.at(read);
    return segment.contentStart + (read - segment.ringStart);
}

uint64_t EngineStream::contentFrameAtLocked(uint64_t outFrame) {
    if (awaitingSeek || seekWanted()) return seekTarget;
    uint64_t read = ringFrameAt(outFrame);
    // Before a seek the ring was emptied of: the mix's own position.
    if (read < ring.releasedFrames()) read = ring.readFrames();
    std::lock_guard lock(m_segmentMutex);
    const Segment& segment = m_segments.at(read);
    return segment.contentStart + (read - segment.ringStart);
}

void EngineStream::rewindTo(uint64_t outFrame) {
    if (!m_marks.atOrBefore(outFrame)) return;
    ring.rewindTo(ringFrameAt(outFrame));
    m_marks.dropFrom(outFrame);
    // An end that the mix goes back before is played again.
    if (ended && endedAt > outFrame) {
        ended = false;
        playing = true;
    }
}

void EngineStream::releaseBefore(uint64_t outFrame) {
    const MixMark* mark = m_marks.atOrBefore(outFrame);
    const uint64_t read = mark ? mark->ringRead : ring.readFrames();
    // The frames before the one heard are kept for its spectrum.
    ring.release(read - std::min<uint64_t>(read, SpectrumTap::kFrames));
    {
        std::lock_guard lock(m_segmentMutex);
        m_segments.release(ring.releasedFrames());
    }
    m_marks.dropBefore(outFrame);
}

uint64_t EngineStream::ringFrameAt(uint64_t outFrame) const {
    const MixMark* mark = m_marks.atOrBefore(outFrame);
    if (!mark) return ring.readFrames();
    const MixMark* next = m_marks.after(*mark);
    const uint64_t limit = next ? next->ringRead : ring.readFrames();
    return std::min(mark->ringRead + (outFrame - mark->outFrame), limit);
}

void EngineStream::spectrumFramesAt(uint64_t outFrame, float* mono) const {
    constexpr size_t kFrames = SpectrumTap::kFrames;
    // The window's frames before the stream's first, or no longer held, are
    // silence; the rest are read a contiguous run at a time.
    const uint64_t end = ringFrameAt(outFrame);
    const uint64_t windowStart = end - std::min<uint64_t>(end, kFrames);
    const uint64_t keptFrom = std::min(std::max(windowStart, ring.releasedFrames()), end);
    float* out = std::fill_n(mono, kFrames - static_cast<size_t>(end - keptFrom), 0.0f);
    for (uint64_t frame = keptFrom; frame < end;) {
        const size_t run = static_cast<size_t>(std::min<uint64_t>(end - frame, ring.framesBeforeWrap(frame)));
        const float* stereo = ring.frameAt(frame);
        for (size_t i = 0; i < run; ++i, stereo += kMixChannels) out[i] = 0.5f * (stereo[0] + stereo[1]);
        out += run;
        frame += run;
    }
}

bool EngineStream::decodedAgreesLocked(const PlayPlan& next) {
    if (awaitingSeek || seekWanted() || decodeEnded()) return false;
    const uint64_t playhead = contentFrameLocked();
    {
        std::lock_guard lock(m_segmentMutex);
        if (m_segments.size() != 1 || m_segments.back().wrapRing != kNoFrame) return false;
    }
    uint64_t event = kNoFrame;
    if (next.loops()) {
        if (playhead < next.loopEnd) event = next.loopEnd;
    } else if (next.endFrame > 0) {
        event = next.endFrame;
    }
    return event == kNoFrame ||
           m_decodedContent.load(std::memory_order_relaxed) + kPlanMarginFrames <= event;
}

void EngineStream::mixInto(float* out, size_t frames, uint32_t rampFrames) {
    // The end flag first: read after it, the ring count is final.
    const bool decoderDone = decodeEnded();
    std::lock_guard lock(m_segmentMutex);
    size_t done = 0;
    while (done < frames) {
        size_t region = 0;
        const float* stereo = ring.readableRegion(region);
        const uint64_t read = ring.readFrames();
        const Segment& segment = m_segments.at(read);
        const uint64_t toNext = m_segments.nextStart(read) - read;
        region = static_cast<size_t>(std::min<uint64_t>(std::min(region, frames - done), toNext));
        if (region == 0) break;
        tap.push(stereo, region);
        addWithGain(stereo, out + done * kMixChannels, region, rampFrames, segment, read);
        ring.consume(region);
        done += region;
    }
    tap.pushSilence(frames - done);
    if (decoderDone && ring.availableFrames() == 0) {
        ended = true;
        playing = false;
    }
}

void EngineStream::addWithGain(const float* __restrict stereo, float* __restrict out,
                               size_t frames, uint32_t rampFrames, const Segment& segment,
                               uint64_t ringFrame) {
    if (m_targetGain != m_ramp.target()) m_ramp.rampTo(m_targetGain, rampFrames);
    const float trimTarget = m_inverted ? -m_trim : m_trim;
    if (trimTarget != m_trimRamp.target()) m_trimRamp.rampTo(trimTarget, rampFrames);
    const bool edges = segment.fades(ringFrame, frames, rampFrames);
    size_t frame = 0;
    for (; frame < frames && (edges || m_ramp.ramping() || m_trimRamp.ramping()); ++frame) {
        const float edge = edges ? segment.edgeGain(ringFrame + frame, rampFrames) : 1.0f;
        const float gain = m_ramp.next() * m_trimRamp.next() * edge;
        const size_t left = kMixChannels * frame;
        out[left] += stereo[left] * gain;
        out[left + 1] += stereo[left + 1] * gain;
    }
    // Most streams of a comparison play silently; they cost nothing here.
    const float gain = m_ramp.gain() * m_trimRamp.gain();
    if (gain == 0.0f) return;
    for (size_t sample = kMixChannels * frame; sample < kMixChannels * frames; ++sample) {
        out[sample] += stereo[sample] * gain;
    }
}

void EngineStream::setGain(float gain) {
    m_targetGain = gain;
    if (!playing) m_ramp.jumpTo(gain);
}

void EngineStream::setTrim(float trim, bool inverted) {
    m_trim = trim;
    m_inverted = inverted;
    if (!playing) m_trimRamp.jumpTo(inverted ? -trim : trim);
}

}  // namespace zel::playback
