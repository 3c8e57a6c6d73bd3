// The periodic timer thread.
#include "controller/MultimediaTimer.h"

#include <chrono>
#include <system_error>

namespace zel::controller {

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
    if (periodMs < kMinPeriodMs || periodMs > kMaxPeriodMs || !proc || m_thread.joinable()) {
        return 0;
    }
    m_bStopping = false;
    const uint32_t eventId = m_nLastId + 1;
    try {
        m_thread = std::thread(&MultimediaTimer::Run, this, periodMs, eventId, proc, user);
    } catch (const std::system_error&) {
        return 0;
    }
    m_nLastId = eventId;
    m_nEventId = eventId;
    return eventId;
}

void MultimediaTimer::KillEvent(uint32_t eventId) {
    if (eventId == 0 || eventId != m_nEventId) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_nEventId = 0;
}

void MultimediaTimer::Run(uint32_t periodMs, uint32_t eventId, TimerProcFn proc, uintptr_t user) {
    const auto period = std::chrono::milliseconds(periodMs);
    auto deadline = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_until(lock, deadline, [this] { return m_bStopping; })) {
        lock.unlock();
        proc(eventId, 0, user, 0, 0);
        lock.lock();
        deadline += period;
        // After a stall, skip the missed deadlines instead of firing in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (deadline < now) deadline = now + period;
    }
}

}  // namespace zel::controller
