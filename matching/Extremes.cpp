// Four lanes, then the lanes folded and the last few samples one by one. A
// NaN sample is passed over, as std::max passes over it.
#include "matching/Extremes.h"

#include "matching/Lanes.h"

namespace zel::matching {

namespace {

constexpr size_t kLanes = 4;

// Folds the lanes into start. A comparison with NaN is false, so a NaN lane leaves start as it is.
float Largest(Floats4 lanes, float start) {
    for (size_t k = 0; k < kLanes; ++k)
        start = lanes[k] > start ? lanes[k] : start;
    return start;
}

float Smallest(Floats4 lanes, float start) {
    for (size_t k = 0; k < kLanes; ++k)
        start = lanes[k] < start ? lanes[k] : start;
    return start;
}

}  // namespace

float AbsPeak(const float* samples, size_t count) {
    Floats4 peak{};
    size_t i = 0;
    // Ten samples take two rounds here, 0 to 3 and 4 to 7; the loop after the fold takes 8 and 9.
    for (; i + kLanes <= count; i += kLanes) {
        const Floats4 lanes = Load4(samples + i);
        // Comparing vectors gives a mask per lane, and ?: picks lane by lane. A NaN stays NaN here
        // and loses the next comparison, which keeps the old peak.
        const Floats4 magnitudes = lanes < 0.0f ? -lanes : lanes;
        peak = magnitudes > peak ? magnitudes : peak;
    }
    float result = Largest(peak, 0.0f);
    for (; i < count; ++i) {
        const float magnitude = samples[i] < 0.0f ? -samples[i] : samples[i];
        result = magnitude > result ? magnitude : result;
    }
    return result;
}

SampleRange Widened(SampleRange range, const float* samples, size_t count) {
    // Each lane starts from the given range, so the result can only widen, and with no samples it
    // comes back unchanged.
    Floats4 low = {range.min, range.min, range.min, range.min};
    Floats4 high = {range.max, range.max, range.max, range.max};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const Floats4 lanes = Load4(samples + i);
        low = lanes < low ? lanes : low;
        high = lanes > high ? lanes : high;
    }
    // Both folds read the old range before the assignment replaces it.
    range = {Smallest(low, range.min), Largest(high, range.max)};
    for (; i < count; ++i) {
        range.min = samples[i] < range.min ? samples[i] : range.min;
        range.max = samples[i] > range.max ? samples[i] : range.max;
    }
    return range;
}

}  // namespace zel::matching
