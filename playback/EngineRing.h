// A single-producer single-consumer ring of interleaved stereo float frames:
// the decoding thread writes, the mixer reads, neither ever waits or allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zel::playback {

class FrameRing {
public:
    static constexpr size_t kChannels = 2;

    explicit FrameRing(size_t capacityFrames)
        : m_capacityFrames(capacityFrames), m_samples(capacityFrames * kChannels) {}

    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    size_t capacityFrames() const { return m_capacityFrames; }

    // Frames ready for the consumer. Exact on the consumer's thread; a lower
    // bound anywhere else.
    size_t availableFrames() const {
        return static_cast<size_t>(m_written.load(std::memory_order_acquire) -
                                   m_read.load(std::memory_order_acquire));
    }

    // Frames the producer may write. Exact on the producer's thread.
    size_t spaceFrames() const { return m_capacityFrames - availableFrames(); }

    // Producer only. Writes up to `frames` frames and returns how many fitted.
    size_t write(const float* frames, size_t count) {
        const uint64_t written = m_written.load(std::memory_order_relaxed);
        const uint64_t read = m_read.load(std::memory_order_acquire);
        count = std::min(count, m_capacityFrames - static_cast<size_t>(written - read));
        copy(written, count, [&](size_t ringFrame, size_t srcFrame, size_t n) {
            std::memcpy(&m_samples[ringFrame * kChannels], frames + srcFrame * kChannels,
                        n * kChannels * sizeof(float));
        });
        m_written.store(written + count, std::memory_order_release);
        return count;
    }

    // Producer only. The free space that follows the written frames without
    // wrapping: `frames` is set to its length. Frames written there become
    // readable with commit().
    float* freeRegion(size_t& frames) {
        const uint64_t written = m_written.load(std::memory_order_relaxed);
        const size_t start = static_cast<size_t>(written % m_capacityFrames);
        frames = std::min(spaceFrames(), m_capacityFrames - start);
        return &m_samples[start * kChannels];
    }

    // Producer only. Publishes `count` frames written into freeRegion().
    void commit(size_t count) {
        m_written.store(m_written.load(std::memory_order_relaxed) + count,
                        std::memory_order_release);
    }

    // Consumer only. Reads up to `frames` frames and returns how many it read.
    size_t read(float* frames, size_t count) {
        const uint64_t read = m_read.load(std::memory_order_relaxed);
        const uint64_t written = m_written.load(std::memory_order_acquire);
        count = std::min(count, static_cast<size_t>(written - read));
        copy(read, count, [&](size_t ringFrame, size_t dstFrame, size_t n) {
            std::memcpy(frames + dstFrame * kChannels, &m_samples[ringFrame * kChannels],
                        n * kChannels * sizeof(float));
        });
        m_read.store(read + count, std::memory_order_release);
        return count;
    }

private:
    // Calls part(ringFrame, offset, n) for the one or two contiguous pieces
    // of `count` frames starting at absolute frame `position`.
    template <typename Part>
    void copy(uint64_t position, size_t count, Part part) {
        const size_t start = static_cast<size_t>(position % m_capacityFrames);
        const size_t first = std::min(count, m_capacityFrames - start);
        if (first > 0) part(start, 0, first);
        if (count > first) part(0, first, count - first);
    }

    const size_t m_capacityFrames;
    std::vector<float> m_samples;
    std::atomic<uint64_t> m_written{0};  // frames, since creation
    std::atomic<uint64_t> m_read{0};     // frames, since creation
};

}  // namespace zel::playback
