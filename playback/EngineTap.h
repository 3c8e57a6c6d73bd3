// The last frames of one stream that went to the output, for its spectrum
// data. Not synchronised: the engine guards it with its mix lock.
#pragma once

#include "playback/output.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zel::playback {

class SpectrumTap {
public:
    static constexpr size_t kFrames = 512;

    // Appends `count` stereo frames. They are kept as they came (a plain
    // copy, cheap on the device thread) and averaged only by snapshot().
    void push(const float* stereo, size_t count) {
        // Only the newest kFrames frames can survive.
        if (count > kFrames) {
            stereo += (count - kFrames) * kMixChannels;
            count = kFrames;
        }
        while (count > 0) {
            const size_t piece = std::min(count, kFrames - m_oldest);
            std::copy_n(stereo, piece * kMixChannels, &m_stereo[m_oldest * kMixChannels]);
            advance(piece);
            stereo += piece * kMixChannels;
            count -= piece;
        }
    }

    void pushSilence(size_t count) {
        count = std::min(count, kFrames);
        while (count > 0) {
            const size_t piece = std::min(count, kFrames - m_oldest);
            std::fill_n(&m_stereo[m_oldest * kMixChannels], piece * kMixChannels, 0.0f);
            advance(piece);
            count -= piece;
        }
    }

    // Writes the channel average of the last kFrames frames, oldest first:
    // the frames from the oldest to the array's end, then those before it,
    // each a contiguous run that the compiler vectorises.
    void snapshot(float* mono) const {
        const size_t older = kFrames - m_oldest;
        Average(&m_stereo[m_oldest * kMixChannels], older, mono);
        Average(m_stereo.data(), m_oldest, mono + older);
    }

private:
    static void Average(const float* __restrict stereo, size_t frames, float* __restrict mono) {
        for (size_t i = 0; i < frames; ++i) {
            mono[i] = 0.5f * (stereo[kMixChannels * i] + stereo[kMixChannels * i + 1]);
        }
    }

    void advance(size_t frames) { m_oldest = (m_oldest + frames) % kFrames; }

    std::array<float, kFrames * kMixChannels> m_stereo{};
    size_t m_oldest = 0;  // frame index of the oldest frame
};

}  // namespace zel::playback
