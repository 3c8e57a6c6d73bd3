// Both channels run through the filter side by side in one register pair:
// the filter's feedback makes every output wait for the one before, so the
// second channel comes almost for free.
#include "matching/KWeighting.h"

#include "matching/Lanes.h"

#include <cmath>
#include <cstring>

namespace zel::matching {

namespace {

// The analogue prototypes, as fitted to the standard's 48 kHz tables.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandGainExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// Below this a state value is set to 0, so that a filter ringing out into
// silence never reaches the denormal range, where arithmetic is slow.
constexpr double kFlushLevel = 1e-30;

double Prewarped(double cornerHz, double rateHz) { return std::tan(std::acos(-1.0) * cornerHz / rateHz); }

struct Section {
    Doubles2 x1, x2, y1, y2;

    Doubles2 step(const Biquad& f, Doubles2 x) {
        // The feedback terms come last, so that only they wait for y1.
        const Doubles2 y = ((f.b0 * x + f.b1 * x1 + f.b2 * x2) - f.a2 * y2) - f.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

template <int kChannels>
Doubles2 Load(const float* frame) {
    if constexpr (kChannels == 2) {
        return Load2(frame);
    } else {
        return Doubles2{frame[0], frame[0]};
    }
}

template <int kChannels>
double SumOfSquares(const Biquad& pre, const Biquad& rlb, Section (&sections)[2], const float* frames, size_t count) {
    Section first = sections[0], second = sections[1];
    Doubles2 sum{0.0, 0.0};
    for (size_t i = 0; i < count; ++i) {
        const Doubles2 y = second.step(rlb, first.step(pre, Load<kChannels>(frames + i * kChannels)));
        sum += y * y;
    }
    sections[0] = first;
    sections[1] = second;
    return sum[0] + sum[1];
}

}  // namespace

Biquad PreFilter(double rateHz) {
    const double k = Prewarped(kShelfHz, rateHz);
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, kShelfBandGainExponent);
    const double a0 = 1.0 + k / kShelfQ + k * k;
    return {(vh + vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / kShelfQ + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / kShelfQ + k * k) / a0};
}

Biquad RlbHighPass(double rateHz) {
    const double k = Prewarped(kHighPassHz, rateHz);
    const double a0 = 1.0 + k / kHighPassQ + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / kHighPassQ + k * k) / a0};
}

KWeighting::KWeighting(uint32_t rateHz) : m_pre(PreFilter(rateHz)), m_rlb(RlbHighPass(rateHz)) {}

double KWeighting::sumOfSquares(const float* frames, size_t count, int channels) {
    Section sections[2];
    static_assert(sizeof(sections) == sizeof(m_state));
    std::memcpy(sections, m_state.data(), sizeof(sections));
    const double sum = channels == 2 ? SumOfSquares<2>(m_pre, m_rlb, sections, frames, count)
                                     : SumOfSquares<1>(m_pre, m_rlb, sections, frames, count);
    std::memcpy(m_state.data(), sections, sizeof(sections));
    for (double& value : m_state) {
        if (std::fabs(value) < kFlushLevel) value = 0.0;
    }
    return sum;
}

}  // namespace zel::matching
