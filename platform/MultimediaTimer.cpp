// The periodic timer thread.
#include "platform/MultimediaTimer.h"

#include <chrono>
#include <system_error>

namespace zel::platform {

namespace {
constexpr uint32_t kMinPeriodMs = 1;
constexpr uint32_t kMaxPeriodMs = 1000000;
}  // namespace

MultimediaTimer::~MultimediaTimer() { KillEvent(m_nEventId); }

uint32_t MultimediaTimer::QueryCaps(TimerCaps* caps) {
    caps->minPeriodMs = kMinPeriodMs;
    caps->maxPeriodMs = kMaxPeriodMs;
    return 0;
}

uint32_t MultimediaTimer::SetEvent(uint32_t periodMs, uint32_t /*resolutionMs*/, TimerProcFn proc,
                                   uintptr_t user) {
    // Only one timer runs at a time: while m_thread is set, a further request gets 0, as does a
    // period out of range or a null proc.
    if (periodMs < kMinPeriodMs || periodMs > kMaxPeriodMs || !proc || m_thread) return 0;
    const uint32_t eventId = m_nLastId + 1;
    auto thread = std::make_unique<StoppableThread>();
    // The raw pointer stays valid because destroying the StoppableThread joins the thread first.
    StoppableThread* self = thread.get();
    try {
        thread->start([self, periodMs, eventId, proc, user] {
            const auto period = std::chrono::milliseconds(periodMs);
            auto deadline = std::chrono::steady_clock::now() + period;
            while (self->sleepUntil(deadline)) {
                proc(eventId, 0, user, 0, 0);
                // Counted from the old deadline, so proc's own running time adds no drift.
                deadline += period;
                // After a stall, skip the missed deadlines instead of firing in a burst.
                const auto now = std::chrono::steady_clock::now();
                // With a 10 ms period, a call due at 100 that ends at 135 leaves 110, already
                // past, so the next is due at 145.
                if (deadline < now) deadline = now + period;
            }
        }, "zel-timer");
    } catch (const std::system_error&) {
        return 0;
    }
    m_thread = std::move(thread);
    m_nLastId = eventId;
    m_nEventId = eventId;
    return eventId;
}

void MultimediaTimer::KillEvent(uint32_t eventId) {
    if (eventId == 0 || eventId != m_nEventId) return;
    // Joins the thread, so proc is not running afterwards; must not be called from proc itself.
    m_thread.reset();
    m_nEventId = 0;
}

}  // namespace zel::platform
