// The X input tools (xdotool), run against a virtual display: finding the
// program's windows, giving them the focus, and typing and clicking into them.
#pragma once

#include "tests/e2e/ChildProcess.h"

#include <cstdint>
#include <string>

namespace zel::e2e {

class Desktop {
public:
    explicit Desktop(Environment env) : m_env(std::move(env)) {}

    // The id of the first visible window whose title matches, once there is
    // one within the timeout.
    std::string WaitForWindow(const std::string& titleRegex,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool WindowShown(const std::string& titleRegex);
    // Sets the focus until it stays: without a window manager the program
    // may move it itself right after a window appears.
    void Focus(const std::string& window);
    void Click(const std::string& window, int x, int y);
    void Key(const std::string& key);
    void Type(const std::string& text);

private:
    CommandResult Xdo(std::vector<std::string> args, std::chrono::milliseconds timeout);
    void Run(const std::vector<std::string>& args);

    Environment m_env;
};

// Capture frames just before and just after a key press.
struct KeyPress {
    int64_t before = 0;
    int64_t after = 0;
};

// Presses a key, timed against a capture file that is being written.
KeyPress Press(Desktop& desktop, const std::string& capture, const std::string& key);

}  // namespace zel::e2e
