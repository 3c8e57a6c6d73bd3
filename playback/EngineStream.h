// One stream of the engine: its decoder, the ring that the decoding thread
// keeps ahead of the mixer, its play state, gain ramp and spectrum tap.
#pragma once

#include "playback/Decoder.h"
#include "playback/EngineRamp.h"
#include "playback/EngineRing.h"
#include "playback/EngineTap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zel::playback {

// Each member names who may touch it. "Mix lock" is Engine::m_mixMutex,
// "decode lock" Engine::m_decodeMutex.
class EngineStream {
public:
    EngineStream(uint32_t handle, std::unique_ptr<Decoder> decoder, size_t ringFrames);

    const uint32_t handle;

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

    FrameRing ring;  // producer: decoding thread, consumer: mixer

    // Mix lock.
    SpectrumTap tap;
    std::vector<uint32_t> links;  // streams that start and stop with this one
    bool playing = false;         // started and not stopped or ended
    bool ended = false;           // played to its end
    bool decodeHalted = false;    // stopped: its decoder must not run

private:
    // Decode lock: decode `frames` into the ring, returning how many came.
    size_t decodeMono(size_t frames);
    size_t decodeStereo(size_t frames);
    // Mixer.
    void addWithGain(const float* stereo, float* out, size_t frames, uint32_t rampFrames);

    std::atomic<bool> m_decodeEnded{false};

    // Mix lock (the ramp is advanced by the mixer, under that lock).
    float m_targetGain = 1.0f;
    GainRamp m_ramp{1.0f};

    // Decode lock.
    std::unique_ptr<Decoder> m_decoder;
    std::vector<float> m_decoded;  // a mono decoder's output
};

}  // namespace zel::playback
