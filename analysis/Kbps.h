// A library's bit rate in the information line's unit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zel {

// kbit/s of a bit/s figure, truncated; a negative figure (a library's error)
// gives 0, and one beyond 32 bits saturates.
inline int32_t Kbps(int64_t bitsPerSecond) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(bitsPerSecond / 1000, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace zel
