// The frames of one stream that went to the output, for its spectrum data:
// the last kFrames as of any point of the last kHistoryFrames pushed, so that
// the spectrum can follow what is heard behind a mix that runs ahead, and
// the mix can go back and push frames again. Not synchronised: the engine
// guards it with its mix lock.
#pragma once

#include "playback/output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::playback {

class SpectrumTap {
public:
    static constexpr size_t kFrames = 512;
    // How far behind the newest frame a snapshot may be taken.
    static constexpr size_t kHistoryFrames = 32768;

    SpectrumTap() : m_stereo(kCapacity * kMixChannels, 0.0f) {}

    // Frames pushed since creation, after the last rewind.
    uint64_t pushed() const { return m_pushed; }

    // Appends `count` stereo frames. They are kept as they came (a plain
    // copy, cheap on the device thread) and averaged only by snapshot().
    void push(const float* stereo, size_t count) {
        while (count > 0) {
            const size_t at = static_cast<size_t>(m_pushed % kCapacity);
            const size_t piece = std::min(count, kCapacity - at);
            std::copy_n(stereo, piece * kMixChannels, &m_stereo[at * kMixChannels]);
            m_pushed += piece;
            stereo += piece * kMixChannels;
            count -= piece;
        }
    }

    void pushSilence(size_t count) {
        count = std::min(count, kCapacity);
        while (count > 0) {
            const size_t at = static_cast<size_t>(m_pushed % kCapacity);
            const size_t piece = std::min(count, kCapacity - at);
            std::fill_n(&m_stereo[at * kMixChannels], piece * kMixChannels, 0.0f);
            m_pushed += piece;
            count -= piece;
        }
    }

    // Forgets what was pushed after the first `pushed` frames, which must
    // be no more than kHistoryFrames behind the newest.
    void rewindTo(uint64_t pushed) { m_pushed = std::min(pushed, m_pushed); }

    // Writes the channel average of the kFrames frames before the first
    // `pushed` frames (silence before the first frame), oldest first, each
    // run up to the array's wrap a contiguous one that the compiler
    // vectorises.
    void snapshot(float* mono, uint64_t pushed) const {
        pushed = std::min(pushed, m_pushed);
        const size_t missing = pushed < kFrames ? static_cast<size_t>(kFrames - pushed) : 0;
        std::fill_n(mono, missing, 0.0f);
        uint64_t from = pushed - (kFrames - missing);
        for (size_t done = missing; done < kFrames;) {
            const size_t at = static_cast<size_t>(from % kCapacity);
            const size_t piece = std::min(kFrames - done, kCapacity - at);
            Average(&m_stereo[at * kMixChannels], piece, mono + done);
            done += piece;
            from += piece;
        }
    }

    void snapshot(float* mono) const { snapshot(mono, m_pushed); }

private:
    static constexpr size_t kCapacity = kHistoryFrames + kFrames;

    static void Average(const float* __restrict stereo, size_t frames, float* __restrict mono) {
        for (size_t i = 0; i < frames; ++i) {
            mono[i] = 0.5f * (stereo[kMixChannels * i] + stereo[kMixChannels * i + 1]);
        }
    }

    std::vector<float> m_stereo;
    uint64_t m_pushed = 0;
};

}  // namespace zel::playback
