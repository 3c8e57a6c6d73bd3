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
        if (count > kFrames) {
            stereo += (count - kFrames) * 2;
            count = kFrames;
        }
        while (count > 0) {
            const size_t piece = std::min(count, kFrames - m_oldest);
            for (size_t i = 0; i < piece; ++i) {
                m_mono[m_oldest + i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            }
            advance(piece);
            stereo += piece * 2;
            count -= piece;
        }
    }

    void pushSilence(size_t count) {
        count = std::min(count, kFrames);
        while (count > 0) {
            const size_t piece = std::min(count, kFrames - m_oldest);
            std::fill_n(m_mono.begin() + static_cast<std::ptrdiff_t>(m_oldest), piece, 0.0f);
            advance(piece);
            count -= piece;
        }
    }

    // Writes the last kFrames samples, oldest first.
    void snapshot(float* out) const {
        const auto oldest = m_mono.begin() + static_cast<std::ptrdiff_t>(m_oldest);
        std::copy(oldest, m_mono.end(), out);
        std::copy(m_mono.begin(), oldest, out + (kFrames - m_oldest));
    }

private:
    void advance(size_t frames) { m_oldest = (m_oldest + frames) % kFrames; }

    std::array<float, kFrames> m_mono{};
    size_t m_oldest = 0;  // index of the oldest sample
};

}  // namespace zel::playback
