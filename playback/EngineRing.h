// A single-producer single-consumer ring of interleaved stereo float frames:
// the decoding thread writes, the mixer reads, neither ever waits or allocates.
// Both sides work in place, on the contiguous region up to the ring's wrap.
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
    size_t spaceFrames() const { return m_capacityFrames - availableFrames(); }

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

    // Frames consumed since creation. Consumer only.
    uint64_t readFrames() const { return m_read.load(std::memory_order_relaxed); }
    // Frames committed since creation. Producer only.
    uint64_t writtenFrames() const { return m_written.load(std::memory_order_relaxed); }

    // Drops every frame not yet consumed. Only while neither side runs.
    void discard() { m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release); }

private:
    const size_t m_capacityFrames;
    std::vector<float> m_samples;
    // Each counter on a cache line of its own, so that the decoding thread
    // and the mixer do not take the line from each other at every update.
    alignas(kCacheLine) std::atomic<uint64_t> m_written{0};  // frames, since creation
    alignas(kCacheLine) std::atomic<uint64_t> m_read{0};     // frames, since creation
};

}  // namespace zel::playback
