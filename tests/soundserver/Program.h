// The real program on a virtual display, with files in its slots and its
// standard error kept in a file: what the user sees, types and reads.
#pragma once

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/Desktop.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::soundserver {

// What the program says, in its window's output line and on standard
// error, while the output plays silently.
constexpr const char* kSilentMessage = "No sound output: playing silently";

class Program {
public:
    // env is the sound server's client environment; DISPLAY is added.
    Program(const e2e::Environment& env, const std::string& display, const std::vector<std::string>& files,
            std::string stderrPath);

    // Waits for the main window; throws when none appears within the timeout.
    void WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Gives the window the focus and presses the key, timed against a capture.
    e2e::KeyPress Press(const std::string& key, const std::string& capture);
    void Press(const std::string& key);
    // Opens the window's context menu with the keyboard and presses the keys
    // in it, one after the other, as a user finds an entry.
    void PressInContextMenu(const std::vector<std::string>& keys);
    // Whether the text has appeared on standard error within the timeout.
    bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout);
    std::string Stderr() const;
    // Whether the window's output line holds text (shown) or none, within the
    // timeout. Needs a QGuiApplication on the program's display.
    bool WaitForOutputLine(bool shown, std::chrono::milliseconds timeout);
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout) { return m_process.WaitFor(timeout); }
    pid_t Pid() const { return m_process.Pid(); }

private:
    const e2e::OutputFile m_stderr;
    e2e::Environment m_env;
    e2e::Desktop m_desktop;
    e2e::ChildProcess m_process;
    std::string m_window;
};

}  // namespace zel::soundserver
