// What the window asks of the desktop's multimedia timer before its tick
// starts: the timer's capabilities and a period request around its use. The
// tick itself is a timer of the window's own event loop, which wakes no
// other thread.
#pragma once

#include <cstdint>

namespace zel::platform {

struct TimerCaps {
    uint32_t minPeriodMs;
    uint32_t maxPeriodMs;
};

// Fills caps and returns 0, or returns non-zero when they cannot be read.
using TimerCapsQuery = uint32_t (*)(TimerCaps* caps);

class MultimediaTimer {
public:
    // Fixed capabilities of 1 ms .. 1,000,000 ms; never fails.
    static uint32_t QueryCaps(TimerCaps* caps) {
        caps->minPeriodMs = 1;
        caps->maxPeriodMs = 1000000;
        return 0;
    }

    // Period requests change nothing here: the event loop's timers are as
    // precise as the system clock allows.
    static void BeginPeriod(uint32_t /*resolutionMs*/) {}
    static void EndPeriod(uint32_t /*resolutionMs*/) {}
};

}  // namespace zel::platform
