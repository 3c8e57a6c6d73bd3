// A device's own thread and the means to end it: the thread's function
// sleeps with sleepUntil or sleepFor, which wake at once and return false
// when stop() is called, so that stopping never waits out a sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zel::playback {

class DeviceThread {
public:
    DeviceThread() = default;
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    ~DeviceThread() { stop(); }

    // Runs fn on a new thread, once; later calls, and calls after stop(),
    // do nothing.
    void start(std::function<void()> fn) {
        std::lock_guard lock(m_mutex);
        if (m_started || m_stopping) return;
        m_started = true;
        m_thread = std::thread(std::move(fn));
    }

    // Returns once the thread has ended. Not to be called from the thread.
    void stop() {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    // On the thread: false once stop() has been called.
    template <typename Clock, typename Duration>
    bool sleepUntil(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_until(lock, deadline, [this] { return m_stopping; });
    }

    template <typename Rep, typename Period>
    bool sleepFor(const std::chrono::duration<Rep, Period>& duration) {
        return sleepUntil(std::chrono::steady_clock::now() + duration);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;   // guarded by m_mutex
    bool m_stopping = false;  // guarded by m_mutex
    std::thread m_thread;     // guarded by m_mutex
};

}  // namespace zel::playback
