// A periodic timer on its own thread, standing in for the desktop's
// multimedia timer: fixed 1 ms .. 1,000,000 ms capabilities, absolute
// deadlines so that the period does not drift.
#pragma once

#include "platform/StoppableThread.h"

#include <cstdint>
#include <memory>

namespace zel::platform {

struct TimerCaps {
    uint32_t minPeriodMs;
    uint32_t maxPeriodMs;
};

// Fills caps and returns 0, or returns non-zero when they cannot be read.
using TimerCapsQuery = uint32_t (*)(TimerCaps* caps);

// Called on the timer thread with the event id, message 0, the user word
// given to SetEvent and two reserved words of 0.
using TimerProcFn = void (*)(uint32_t timerId, uint32_t msg, uintptr_t user, uintptr_t reserved1,
                             uintptr_t reserved2);

class MultimediaTimer {
public:
    MultimediaTimer() = default;
    ~MultimediaTimer();
    MultimediaTimer(const MultimediaTimer&) = delete;
    MultimediaTimer& operator=(const MultimediaTimer&) = delete;

    // The capabilities of this timer; never fails.
    static uint32_t QueryCaps(TimerCaps* caps);

    // Period requests change nothing here: the thread sleeps to absolute
    // deadlines, which is as precise as the system clock allows.
    static void BeginPeriod(uint32_t /*resolutionMs*/) {}
    static void EndPeriod(uint32_t /*resolutionMs*/) {}

    // Starts calling proc on the timer thread every periodMs, the first time
    // one period from now. The resolution is accepted for its meaning on the
    // desktop and not needed here. Returns the event id, or 0 when the period
    // is out of range, proc is null, an event is already running or no thread
    // could be started.
    uint32_t SetEvent(uint32_t periodMs, uint32_t resolutionMs, TimerProcFn proc, uintptr_t user);

    // Stops the event with that id and waits until its thread has ended, so
    // that proc is not running and will not run again. Other ids are ignored.
    void KillEvent(uint32_t eventId);

private:
    uint32_t m_nEventId = 0;   // 0 while no event runs
    uint32_t m_nLastId = 0;
    // A thread runs once, so each event gets one of its own.
    std::unique_ptr<StoppableThread> m_thread;
};

}  // namespace zel::platform
