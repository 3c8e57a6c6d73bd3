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

    // Writes the channel average of the last kFrames frames, oldest first.
    void snapshot(float* mono) const {
        for (size_t i = 0; i < kFrames; ++i) {
            const size_t frame = (m_oldest + i) % kFrames;
            mono[i] = 0.5f * (m_stereo[frame * kMixChannels] + m_stereo[frame * kMixChannels + 1]);
        }
    }

private:
    void advance(size_t frames) { m_oldest = (m_oldest + frames) % kFrames; }

    std::array<float, kFrames * kMixChannels> m_stereo{};
    size_t m_oldest = 0;  // frame index of the oldest frame
};

}  // namespace zel::playback
