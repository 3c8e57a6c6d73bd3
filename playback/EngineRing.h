// A single-producer single-consumer ring of interleaved stereo float frames:
// the decoding thread writes, the mixer reads, neither ever waits or allocates.
// Both sides work in place, on the contiguous region up to the ring's wrap.
// The mixer may read frames again: what it has read stays in the ring until
// it releases them, and until then it can go back to any of them.
#pragma once

#include "playback/output.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::playback {

class FrameRing {
public:
    static constexpr size_t kCacheLine = 64;

    explicit FrameRing(size_t capacityFrames)
        : m_capacityFrames(capacityFrames), m_samples(capacityFrames * kMixChannels) {}

    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Frames ready for the consumer. Exact on the consumer's thread; a lower
    // bound anywhere else.
    size_t availableFrames() const {
        return static_cast<size_t>(m_written.load(std::memory_order_acquire) -
                                   m_read.load(std::memory_order_acquire));
    }

    // Frames the producer may write. Exact on the producer's thread.
    size_t spaceFrames() const {
        return m_capacityFrames - static_cast<size_t>(m_written.load(std::memory_order_acquire) -
                                                      m_released.load(std::memory_order_acquire));
    }

    // Producer only. The free space after the written frames, up to the wrap;
    // `frames` is set to its length. commit() makes what was written there
    // readable.
    float* freeRegion(size_t& frames) {
        const uint64_t written = m_written.load(std::memory_order_relaxed);
        const size_t start = static_cast<size_t>(written % m_capacityFrames);
        frames = std::min(spaceFrames(), m_capacityFrames - start);
        return &m_samples[start * kMixChannels];
    }

    // Producer only.
    void commit(size_t count) {
        m_written.store(m_written.load(std::memory_order_relaxed) + count,
                        std::memory_order_release);
    }

    // Consumer only. The written frames after the read ones, up to the wrap;
    // `frames` is set to their count. consume() hands them back.
    const float* readableRegion(size_t& frames) const {
        const uint64_t read = m_read.load(std::memory_order_relaxed);
        const size_t start = static_cast<size_t>(read % m_capacityFrames);
        const auto ready = static_cast<size_t>(m_written.load(std::memory_order_acquire) - read);
        frames = std::min(ready, m_capacityFrames - start);
        return &m_samples[start * kMixChannels];
    }

    // Consumer only.
    void consume(size_t count) {
        m_read.store(m_read.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Consumer only: reads again from frame `read` on (counted since
    // creation), or from the oldest frame still held when that is released.
    void rewindTo(uint64_t read) {
        m_read.store(std::max(read, m_released.load(std::memory_order_relaxed)),
                     std::memory_order_release);
    }

    // Consumer only: hands the frames before `read` back to the producer;
    // never beyond what was read.
    void release(uint64_t read) {
        const uint64_t upTo = std::min(read, m_read.load(std::memory_order_relaxed));
        if (upTo > m_released.load(std::memory_order_relaxed))
            m_released.store(upTo, std::memory_order_release);
    }

    // Consumer only: frame `frame` (counted since creation), which must be
    // held: not released, and written.
    const float* frameAt(uint64_t frame) const {
        return &m_samples[static_cast<size_t>(frame % m_capacityFrames) * kMixChannels];
    }
    // How many frames from `frame` on lie one after the other in memory.
    size_t framesBeforeWrap(uint64_t frame) const {
        return m_capacityFrames - static_cast<size_t>(frame % m_capacityFrames);
    }

    // Frames consumed since creation. Consumer only.
    uint64_t readFrames() const { return m_read.load(std::memory_order_relaxed); }
    // The oldest frame the consumer still holds. Consumer only.
    uint64_t releasedFrames() const { return m_released.load(std::memory_order_relaxed); }
    // Frames committed since creation. Producer only.
    uint64_t writtenFrames() const { return m_written.load(std::memory_order_relaxed); }

    // Drops every frame not yet consumed and all that are held. Only while
    // neither side runs.
    void discard() {
        const uint64_t written = m_written.load(std::memory_order_acquire);
        m_read.store(written, std::memory_order_release);
        m_released.store(written, std::memory_order_release);
    }

private:
    const size_t m_capacityFrames;
    std::vector<float> m_samples;
    // Each counter on a cache line of its own, so that the decoding thread
    // and the mixer do not take the line from each other at every update.
    alignas(kCacheLine) std::atomic<uint64_t> m_written{0};  // frames, since creation
    alignas(kCacheLine) std::atomic<uint64_t> m_read{0};     // frames, since creation
    std::atomic<uint64_t> m_released{0};  // frames, since creation; the producer's limit
};

}  // namespace zel::playback
