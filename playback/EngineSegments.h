// Where a stream's ring jumps in its content: the stretches of consecutive
// content frames that the decoding thread wrote one after the other, each
// begun by a seek or a loop wrap. The mixer reads from them which content
// frame it plays and where to fade out before a jump and in after one.
// Fixed room, so that neither side ever allocates; not synchronised.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zel::playback {

constexpr uint64_t kNoFrame = UINT64_MAX;

struct Segment {
    uint64_t ringStart = 0;        // ring frame (counted since creation) of its first frame
    uint64_t contentStart = 0;     // content frame of that frame
    uint64_t wrapRing = kNoFrame;  // ring frame where it ends in a loop wrap, if it does
    bool fadesIn = false;          // begun by a seek or a wrap

    // Gain of the fades around the jumps for ring frame `ring`: rising over
    // rampFrames after the start, falling over rampFrames before the wrap.
    float edgeGain(uint64_t ring, uint32_t rampFrames) const {
        float gain = 1.0f;
        const float steps = static_cast<float>(rampFrames) + 1.0f;
        const uint64_t sinceStart = ring - ringStart;
        if (fadesIn && sinceStart < rampFrames) gain = static_cast<float>(sinceStart + 1) / steps;
        if (wrapRing != kNoFrame && ring < wrapRing && wrapRing - ring <= rampFrames) {
            gain = std::min(gain, static_cast<float>(wrapRing - ring) / steps);
        }
        return gain;
    }

    // Whether any of `frames` ring frames from `ring` on lies in a fade.
    bool fades(uint64_t ring, size_t frames, uint32_t rampFrames) const {
        const bool inFadeIn = fadesIn && ring - ringStart < rampFrames;
        const bool inFadeOut = wrapRing != kNoFrame && ring + frames + rampFrames > wrapRing;
        return inFadeIn || inFadeOut;
    }
};

class SegmentQueue {
public:
    // Enough for a loop of 50 ms wrapping all through a ring of 0.74 s at
    // 8 kHz; the decoding thread waits for room beyond that.
    static constexpr size_t kCapacity = 128;

    bool full() const { return m_count == kCapacity; }
    size_t size() const { return m_count; }

    void clear() { m_count = 0; }

    void push(const Segment& segment) {
        m_slots[(m_first + m_count) % kCapacity] = segment;
        ++m_count;
    }

    Segment& back() { return m_slots[(m_first + m_count - 1) % kCapacity]; }

    // The segment that holds ring frame `ring`, which is not before the
    // frame last released.
    const Segment& at(uint64_t ring) const { return m_slots[slotOf(ring)]; }

    // Ring frame where the segment after the one holding `ring` starts.
    uint64_t nextStart(uint64_t ring) const {
        const size_t next = (slotOf(ring) + 1) % kCapacity;
        return next != (m_first + m_count) % kCapacity ? m_slots[next].ringStart : kNoFrame;
    }

    // Drops the segments that end before ring frame `ring`.
    void release(uint64_t ring) {
        while (m_count > 1 && m_slots[(m_first + 1) % kCapacity].ringStart <= ring) {
            m_first = (m_first + 1) % kCapacity;
            --m_count;
        }
    }

private:
    // The last segment that starts at or before `ring`; there are few.
    size_t slotOf(uint64_t ring) const {
        size_t found = m_first;
        for (size_t i = 1; i < m_count; ++i) {
            const size_t slot = (m_first + i) % kCapacity;
            if (m_slots[slot].ringStart > ring) break;
            found = slot;
        }
        return found;
    }

    std::array<Segment, kCapacity> m_slots{};
    size_t m_first = 0;
    size_t m_count = 0;
};

}  // namespace zel::playback
