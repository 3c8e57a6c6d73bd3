// The extremes of a run of samples, four at a time.
#pragma once

#include <cstddef>

namespace zel::matching {

struct SampleRange {
    float min;
    float max;
};

// The largest magnitude of count samples; 0 for none.
float AbsPeak(const float* samples, size_t count);

// range widened to take in count samples.
SampleRange Widened(SampleRange range, const float* samples, size_t count);

}  // namespace zel::matching
