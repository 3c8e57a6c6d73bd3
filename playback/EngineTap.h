// The last frames of one stream that went to the output, as mono, for its
// spectrum data. Not synchronised: the engine guards it with its mix lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace zel::playback {

class SpectrumTap {
public:
    static constexpr size_t kFrames = 512;

    // Appends the channel average of `count` stereo frames.
    void push(const float* stereo, size_t count) {
        // Only the newest kFrames frames can survive.
        const size_t skip = count > kFrames ? count - kFrames : 0;
        for (size_t i = skip; i < count; ++i) {
            m_mono[m_oldest] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            m_oldest = (m_oldest + 1) % kFrames;
        }
    }

    // Writes the last kFrames samples, oldest first.
    void snapshot(float* out) const {
        const auto oldest = m_mono.begin() + static_cast<std::ptrdiff_t>(m_oldest);
        std::copy(oldest, m_mono.end(), out);
        std::copy(m_mono.begin(), oldest, out + (kFrames - m_oldest));
    }

private:
    std::array<float, kFrames> m_mono{};
    size_t m_oldest = 0;  // index of the oldest sample
};

}  // namespace zel::playback
