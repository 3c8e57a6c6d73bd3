// A linear gain ramp, advanced one frame at a time: the engine's fades
// between gains, and in and out of silence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zel::playback {

class GainRamp {
public:
    explicit GainRamp(float gain) : m_gain(gain), m_target(gain) {}

    // Gain of the last frame.
    float gain() const { return m_gain; }
    // Gain the ramp heads for, or holds.
    float target() const { return m_target; }
    bool ramping() const { return m_framesLeft > 0; }
    size_t framesLeft() const { return m_framesLeft; }

    void jumpTo(float gain) {
        m_gain = m_target = gain;
        m_framesLeft = 0;
    }

    // The next `frames` frames move evenly from gain() to target; the last
    // of them is at the target.
    void rampTo(float target, size_t frames) {
        m_target = target;
        m_framesLeft = std::max<size_t>(frames, 1);
        m_step = (m_target - m_gain) / static_cast<float>(m_framesLeft);
    }

    // Gain of the next frame.
    float next() {
        if (m_framesLeft == 0) return m_gain;
        --m_framesLeft;
        // The last step lands exactly on the target, free of rounding.
        m_gain = m_framesLeft > 0 ? m_gain + m_step : m_target;
        return m_gain;
    }

    // Scales interleaved stereo frames in place while the ramp runs, and by
    // the gain it holds after that.
    void scale(float* stereo, size_t frames) {
        size_t frame = 0;
        for (; frame < frames && ramping(); ++frame) {
            const float gain = next();
            stereo[2 * frame] *= gain;
            stereo[2 * frame + 1] *= gain;
        }
        if (m_gain == 1.0f) return;
        for (size_t sample = 2 * frame; sample < 2 * frames; ++sample) stereo[sample] *= m_gain;
    }

private:
    float m_gain;
    float m_target;
    float m_step = 0.0f;  // gain change per frame
    size_t m_framesLeft = 0;
};

}  // namespace zel::playback
