// The high-resolution counter of the playback tick: CLOCK_MONOTONIC in
// nanoseconds, so its frequency is 1,000,000,000 counts per second.
#pragma once

#include <cstdint>
#include <ctime>

namespace zel::platform {

// Counts per second, or 0 when the monotonic clock is not available.
inline int64_t CounterFrequency() {
    timespec resolution{};
    return clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? 1000000000 : 0;
}

// The counter reading in nanoseconds; never negative.
inline int64_t CounterNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace zel::platform
