// One stream of the engine: its decoder, the ring that the decoding thread
// keeps ahead of the mixer, its play state, gain ramp and spectrum tap.
#pragma once

#include "playback/Decoder.h"
#include "playback/EngineRamp.h"
#include "playback/EngineMarks.h"
#include "playback/EngineRing.h"
#include "playback/EngineSegments.h"
#include "playback/EngineTap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zel::playback {

// Where play goes next: the loop (on while loopEnd > loopStart) and the
// content frame where the stream ends (0: at its decoder's end). A loop
// takes precedence over the end frame.
struct PlayPlan {
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;
    uint64_t endFrame = 0;

    bool loops() const { return loopEnd > loopStart; }
    bool operator==(const PlayPlan& other) const {
        return loopStart == other.loopStart && loopEnd == other.loopEnd &&
               endFrame == other.endFrame;
    }
};

// Content frames are the frames of what plays: content frame f is the
// decoder's own frame f + shift, and silence where that is below 0.
//
// Each member names who may touch it. "Mix lock" is Engine::m_mixMutex,
// "decode lock" Engine::m_decodeMutex.
class EngineStream {
public:
    EngineStream(uint32_t handle, std::unique_ptr<Decoder> decoder, size_t ringFrames);

    const uint32_t handle;
    // Whether its decoder may run on a thread other than the decoding thread.
    const bool decodesAnywhere;

    // Decoding thread, under the decode lock and the mix lock: takes the
    // latest plan and shift, and carries out a seek asked for since the
    // last call: the ring is emptied and decoding restarts at its target.
    void takeOrdersLocked();
    // Whether a seek was asked for that takeOrdersLocked has not yet taken.
    bool seekWanted() const { return seekRequest != m_seekTaken; }
    // Mix lock: the seek asked for last has been decoded `frames` ahead.
    bool seekDecoded(size_t frames) const { return !seekWanted() && ready(frames); }

    // Decoding thread, under the decode lock: decodes up to `maxFrames`
    // into the ring. Returns false when there was nothing to do.
    bool decodeAhead(size_t maxFrames);

    // Whether the decoder has delivered its last frame. Once this is seen
    // the ring holds every frame the stream will ever have.
    bool decodeEnded() const { return m_decodeEnded.load(std::memory_order_acquire); }

    // Mixer: whether `frames` can be mixed without running short of data
    // before the stream's end.
    bool ready(size_t frames) const {
        return decodeEnded() || ring.availableFrames() >= frames;
    }

    // Mixer: adds the next `frames` to `out` (stereo) at the stream's gain,
    // ramping linearly over rampFrames to the latest target; remembers them
    // for the spectrum, silence past the end; and marks the stream ended
    // once all it delivered has played.
    void mixInto(float* out, size_t frames, uint32_t rampFrames);

    // Mix lock: sets the target gain; a stream that is not playing takes it
    // at once, so that it starts at that gain.
    void setGain(float gain);
    // Mix lock: the trim and the polarity, applied with the gain and ramped
    // apart from it.
    void setTrim(float trim, bool inverted);
    float trim() const { return m_trim; }
    // Mix lock: whether the gain and the trim hold still, with no ramp
    // running or about to start.
    bool gainSettled() const {
        return !m_ramp.ramping() && !m_trimRamp.ramping() && m_targetGain == m_ramp.target() &&
               (m_inverted ? -m_trim : m_trim) == m_trimRamp.target();
    }
    bool inverted() const { return m_inverted; }

    // Mix lock: the content frame that the mixer plays next.
    uint64_t contentFrameLocked();
    // Mix lock: the content frame played at output frame outFrame, which
    // may lie behind the mix as far as the marks reach.
    uint64_t contentFrameAtLocked(uint64_t outFrame);

    // Mix lock: notes where the stream stands as the mix begins the block
    // at output frame outFrame.
    void markBlock(uint64_t outFrame) { m_marks.push({outFrame, ring.readFrames()}); }
    // Mix lock: goes back to where the stream stood at output frame
    // outFrame, in a block mixed steadily, and forgets the marks from there
    // on; nothing for a stream that was not there yet.
    void rewindTo(uint64_t outFrame);
    // Mix lock: the stream will not go back before output frame outFrame,
    // nor be read there: what it holds of its ring before it is released.
    void releaseBefore(uint64_t outFrame);
    // Mix lock: the ring frame the stream read next at output frame
    // outFrame, between the marks around it.
    uint64_t ringFrameAt(uint64_t outFrame) const;
    // Mix lock: the channel average of the SpectrumTap::kFrames ring frames
    // played before output frame outFrame, silence where the ring no longer
    // holds them (before a seek, before the start).
    void spectrumFramesAt(uint64_t outFrame, float* mono) const;
    // Mix lock: whether the frames decoded ahead were decoded by a plan that
    // agrees with `plan` from where the mixer is on, so that the decoding
    // thread can take it up without a seek.
    bool decodedAgreesLocked(const PlayPlan& plan);
    // The decoder's length at its own rate, 0 while unknown; exact once it
    // has been decoded to its end.
    uint64_t lengthFrames() const { return m_lengthFrames.load(std::memory_order_relaxed); }

    FrameRing ring;  // producer: decoding thread, consumer: mixer

    // Mix lock.
    SpectrumTap tap;
    std::vector<uint32_t> links;  // streams that start and stop with this one
    bool playing = false;         // started and not stopped or ended
    bool ended = false;           // played to its end
    uint64_t endedAt = 0;         // the output frame after its end, once ended
    bool decodeHalted = false;    // stopped: its decoder must not run
    PlayPlan plan;
    int64_t shift = 0;
    // A seek: the latest request (0: none yet) and its target; while it is
    // awaited the mixer leaves the stream alone, and all streams of one
    // seekGroup go on together.
    uint64_t seekRequest = 0;
    uint64_t seekTarget = 0;
    uint64_t seekGroup = 0;
    bool awaitingSeek = false;

private:
    // Decode lock.
    // Moves the decoder to content frame `frame`.
    void reposition(uint64_t frame);
    // Starts a segment at content frame `frame`, after a seek or a wrap.
    void beginSegment(uint64_t frame);
    // Sets m_wrapAt, where the plan next wraps from m_content on, and
    // returns the ring frame that wrap falls on; kNoFrame for none.
    uint64_t planWrap();
    // Content frames from m_content to the next wrap or end, or kNoFrame.
    uint64_t framesToEvent() const;
    // Writes up to `frames` content frames into the ring and returns how
    // many came; fewer only where the decoder has ended and no loop pads.
    size_t produce(size_t frames);
    size_t produceSilence(size_t frames);
    size_t decodeMono(size_t frames);
    size_t decodeStereo(size_t frames);
    // Mixer.
    void addWithGain(const float* __restrict stereo, float* __restrict out, size_t frames,
                     uint32_t rampFrames, const Segment& segment, uint64_t ringFrame);

    std::atomic<bool> m_decodeEnded{false};
    std::atomic<uint64_t> m_lengthFrames{0};
    std::atomic<uint64_t> m_decodedContent{0};  // m_content, for the mix lock's checks

    // Mix lock (the ramps are advanced by the mixer, under that lock).
    float m_targetGain = 1.0f;
    GainRamp m_ramp{1.0f};
    float m_trim = 1.0f;
    bool m_inverted = false;
    GainRamp m_trimRamp{1.0f};

    // The mixer's under the mix lock, the decoding thread's to push onto.
    std::mutex m_segmentMutex;
    SegmentQueue m_segments;

    MarkLog m_marks;  // mix lock

    // Decode lock.
    std::unique_ptr<Decoder> m_decoder;
    std::vector<float> m_decoded;  // a mono decoder's output
    uint64_t m_seekTaken = 0;
    bool m_repositionDue = false;
    PlayPlan m_plan;
    int64_t m_shift = 0;
    uint64_t m_content = 0;        // content frame of the next frame decoded
    uint64_t m_ownFrame = 0;       // the decoder's own frame that comes next
    uint64_t m_wrapAt = kNoFrame;  // content frame where the current segment wraps
    uint64_t m_silenceFrames = 0;  // leading silence still to come
    bool m_decoderEnded = false;
};

}  // namespace zel::playback
