// Waiting on what the program or a tool does in its own process: nothing
// there signals this one, so the test looks again until it sees the change.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zel::e2e {

// True once done holds, false when the timeout passes first.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace zel::e2e
