// The periodic timer: its range, one event at a time, ticks that stop for
// good once KillEvent returns, and a new event after a killed one.
#include "platform/MultimediaTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zel::platform {
namespace {

using namespace std::chrono_literals;

// Carries ticks from the timer's callback to the waiting test. The test passes the object's
// address as the user value, so the object must outlive the event; count and lastId change under
// mutex.
struct Ticks {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    uint32_t lastId = 0;
    // Atomic because the tests read it without the mutex. It spans the whole callback body, so a
    // true value after the timer has stopped means a callback was still running.
    std::atomic<bool> inside{false};

    static void Proc(uint32_t timerId, uint32_t msg, uintptr_t user, uintptr_t, uintptr_t) {
        auto* self = reinterpret_cast<Ticks*>(user);
        self->inside = true;
        {
            std::lock_guard lock(self->mutex);
            ++self->count;
            // A nonzero msg is recorded as id 0, which then fails the comparison with the event's
            // nonzero id.
            self->lastId = msg == 0 ? timerId : 0;
        }
        self->changed.notify_all();
        self->inside = false;
    }

    // Generous: the deadline only guards against a hang.
    bool WaitFor(int atLeast) {
        std::unique_lock lock(mutex);
        // The count is a running total, so ticks that arrived before the call also satisfy it.
        return changed.wait_for(lock, 30s, [&] { return count >= atLeast; });
    }
};

TEST(MultimediaTimer, RefusesPeriodsOutOfRangeAndANullProc) {
    TimerCaps caps{};
    ASSERT_EQ(MultimediaTimer::QueryCaps(&caps), 0u);
    MultimediaTimer timer;
    Ticks ticks;
    const auto user = reinterpret_cast<uintptr_t>(&ticks);
    EXPECT_EQ(timer.SetEvent(caps.minPeriodMs - 1, 1, &Ticks::Proc, user), 0u);
    EXPECT_EQ(timer.SetEvent(caps.maxPeriodMs + 1, 1, &Ticks::Proc, user), 0u);
    EXPECT_EQ(timer.SetEvent(5, 1, nullptr, user), 0u);
}

TEST(MultimediaTimer, TicksWithItsIdUntilKilledAndStartsAgainAfterwards) {
    MultimediaTimer timer;
    Ticks ticks;
    const auto user = reinterpret_cast<uintptr_t>(&ticks);
    const uint32_t first = timer.SetEvent(1, 1, &Ticks::Proc, user);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(timer.SetEvent(1, 1, &Ticks::Proc, user), 0u) << "only one event at a time";
    ASSERT_TRUE(ticks.WaitFor(3));
    EXPECT_EQ(ticks.lastId, first);

    timer.KillEvent(first + 1);  // not this event's id: ignored
    ASSERT_TRUE(ticks.WaitFor(4));
    timer.KillEvent(first);
    EXPECT_FALSE(ticks.inside);
    // Read without the lock, which relies on no callback running after KillEvent.
    const int afterKill = ticks.count;

    const uint32_t second = timer.SetEvent(1, 1, &Ticks::Proc, user);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    // The count carries over from the first event: with 7 ticks at the kill, this waits for 10, so
    // three must come from the second.
    ASSERT_TRUE(ticks.WaitFor(afterKill + 3));
    EXPECT_EQ(ticks.lastId, second);
    timer.KillEvent(second);
}

TEST(MultimediaTimer, DestroyingARunningTimerStopsIt) {
    // Declared outside the block so that it outlives the timer whose callback writes to it.
    Ticks ticks;
    {
        MultimediaTimer timer;
        ASSERT_NE(timer.SetEvent(1, 1, &Ticks::Proc, reinterpret_cast<uintptr_t>(&ticks)), 0u);
        ASSERT_TRUE(ticks.WaitFor(1));
    }
    EXPECT_FALSE(ticks.inside);
}

}  // namespace
}  // namespace zel::platform
