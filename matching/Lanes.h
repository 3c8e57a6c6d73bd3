// Samples in vector registers (four floats, or two doubles), for the loops
// over every decoded sample that compilers leave scalar when written
// plainly: a float max, min or sum is not reassociated without fast-math, a
// loop over a buffer the compiler cannot prove apart from its input is not
// vectorised at -O2, and a recursive filter's two channels are not paired.
#pragma once

#include <cstring>

namespace zel::matching {

typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles2 __attribute__((vector_size(16)));

inline Floats4 Load4(const float* samples) {
    Floats4 lanes;
    std::memcpy(&lanes, samples, sizeof lanes);
    return lanes;
}

// Two floats, widened: a product of two of them is exact in a double.
inline Doubles2 Load2(const float* samples) { return Doubles2{samples[0], samples[1]}; }

}  // namespace zel::matching
