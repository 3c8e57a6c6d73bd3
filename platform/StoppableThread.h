// A thread and the means to end it: the thread's function sleeps with
// sleepUntil or sleepFor, which wake at once and return false when stop is
// asked for, so that stopping never waits out a sleep.
//
// A thread that may be stuck in a call that does not return (a sound server
// that does not answer) is ended with stopWithin, which gives up waiting after a limit and leaves the
// thread to finish on its own. Such a thread's function must own, through
// what it captures, everything it touches, this StoppableThread included.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace zel::platform {

class StoppableThread {
public:
    StoppableThread() = default;
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;
    ~StoppableThread() { stop(); }

    // Runs fn on a new thread, once; later calls, and calls after a stop,
    // do nothing. The name (15 characters at most) is what profilers and
    // /proc show for the thread.
    void start(std::function<void()> fn, const char* name) {
        std::lock_guard lock(m_mutex);
        if (m_started || m_stopping) return;
        m_started = true;
        m_thread = std::thread([this, fn = std::move(fn)] {
            fn();
            std::lock_guard finishLock(m_mutex);
            m_finished = true;
            m_wake.notify_all();
        });
        pthread_setname_np(m_thread.native_handle(), name);
    }

    // Returns once the thread has ended. Not to be called from the thread.
    void stop() {
        std::thread thread = askToStop();
        if (thread.joinable()) thread.join();
    }

    // Returns once the thread has ended, or after limit, leaving it to end
    // by itself; true when it ended. Not to be called from the thread.
    template <typename Rep, typename Period>
    bool stopWithin(const std::chrono::duration<Rep, Period>& limit) {
        std::thread thread = askToStop();
        if (!thread.joinable()) return true;
        bool finished = false;
        {
            std::unique_lock lock(m_mutex);
            finished = m_wake.wait_for(lock, limit, [this] { return m_finished; });
        }
        if (finished) thread.join();
        else thread.detach();
        return finished;
    }

    // On the thread: false once a stop has been asked for.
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
    std::thread askToStop() {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        return thread;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;   // guarded by m_mutex
    bool m_stopping = false;  // guarded by m_mutex
    bool m_finished = false;  // guarded by m_mutex
    std::thread m_thread;     // guarded by m_mutex
};

}  // namespace zel::platform
