// Frames faded out when the output halts or streams stop, queued for the
// device to play ahead of what it mixes next, so that the sound ends in a
// short fade instead of a step. Its room is allocated once, so that queuing
// on any thread and playing on the device's never allocate. Not
// synchronised: the engine guards it with its mix lock.
#pragma once

#include "playback/output.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zel::playback {

class FadeTail {
public:
    explicit FadeTail(size_t capacityFrames) : m_samples(capacityFrames * kMixChannels) {}

    size_t capacityFrames() const { return m_samples.size() / kMixChannels; }
    bool empty() const { return m_start == m_end; }

    // Adds up to capacityFrames() stereo frames on top of what is queued,
    // the first of them on the next frame to play.
    void add(const float* stereo, size_t frames) {
        frames = std::min(frames, capacityFrames());
        std::copy(sample(m_start), sample(m_end), m_samples.begin());
        m_end -= m_start;
        m_start = 0;
        for (size_t i = 0; i < frames * kMixChannels; ++i) {
            m_samples[i] = (i < m_end * kMixChannels ? m_samples[i] : 0.0f) + stereo[i];
        }
        m_end = std::max(m_end, frames);
    }

    // Adds the next queued frames, up to `frames`, onto `out` and drops them.
    void playInto(float* __restrict out, size_t frames) {
        const size_t count = std::min(frames, m_end - m_start);
        const float* __restrict queued = m_samples.data() + m_start * kMixChannels;
        for (size_t i = 0; i < count * kMixChannels; ++i) out[i] += queued[i];
        m_start += count;
    }

private:
    std::vector<float>::iterator sample(size_t frame) {
        return m_samples.begin() + static_cast<std::ptrdiff_t>(frame * kMixChannels);
    }

    std::vector<float> m_samples;
    size_t m_start = 0;  // first queued frame
    size_t m_end = 0;    // one past the last queued frame
};

}  // namespace zel::playback
