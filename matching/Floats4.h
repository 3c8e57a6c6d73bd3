// Four floats in one vector register, for the loops over every decoded
// sample that compilers leave scalar when written plainly: a float max, min
// or sum is not reassociated without fast-math, and a loop over a buffer the
// compiler cannot prove apart from its input is not vectorised at -O2.
#pragma once

#include <cstring>

namespace zel::matching {

typedef float Floats4 __attribute__((vector_size(16)));

inline Floats4 Load4(const float* samples) {
    Floats4 lanes;
    std::memcpy(&lanes, samples, sizeof lanes);
    return lanes;
}

}  // namespace zel::matching
