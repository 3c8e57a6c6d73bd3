// The K-weighting of ITU-R BS.1770: a high shelf for the head's effect (the
// "pre-filter") followed by the RLB high-pass, at any sample rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel::matching {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// Both stages by the bilinear transform of their analogue prototypes,
// prewarped at their corner: at 48 kHz they are the standard's tables, and
// at any other rate the same response up to the band's top.
Biquad PreFilter(double rateHz);
Biquad RlbHighPass(double rateHz);

class KWeighting {
public:
    explicit KWeighting(uint32_t rateHz);

    // Filters count interleaved frames of 1 or 2 channels and returns the
    // sum of the squared outputs of both channels. A mono channel is
    // filtered as both, so that it weighs as a programme heard from two
    // equal speakers (dual mono).
    double sumOfSquares(const float* frames, size_t count, int channels);

private:
    Biquad m_pre;
    Biquad m_rlb;
    // Each stage's last two inputs and outputs (x1, x2, y1, y2), each a
    // pair of channels: the pre-filter's, then the high-pass's.
    std::array<double, 16> m_state{};
};

}  // namespace zel::matching
