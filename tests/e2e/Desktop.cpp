// The X input tools, run against a virtual display.
#include "tests/e2e/Desktop.h"

#include "tests/e2e/CaptureAnalysis.h"

#include <stdexcept>
#include <thread>

namespace zel::e2e {

using namespace std::chrono_literals;

// The --sync search blocks until a window matches, so the timeout bounds the wait. A nonzero exit
// becomes an exception.
std::string Desktop::WaitForWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) {
    const CommandResult found = Xdo({"search", "--sync", "--onlyvisible", "--name", titleRegex}, timeout);
    if (found.exitCode != 0) throw std::runtime_error("no window titled " + titleRegex);
    // Several matches come one id per line. Cutting at the first newline keeps one bare id, the
    // form Focus compares against.
    return found.output.substr(0, found.output.find('\n'));
}

// Without --sync the search answers at once, and any nonzero exit reads as not shown.
bool Desktop::WindowShown(const std::string& titleRegex) {
    return Xdo({"search", "--onlyvisible", "--name", titleRegex}, 5s).exitCode == 0;
}

void Desktop::Focus(const std::string& window) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        Run({"windowfocus", "--sync", window});
        // The pause lets a focus change by the program itself happen before the check, which would
        // otherwise pass too early.
        std::this_thread::sleep_for(100ms);
        if (Xdo({"getwindowfocus"}, 5s).output == window + "\n") return;
        // Tested only after a failed try, so at least one try is made.
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("window " + window + " takes no focus");
        }
    }
}

void Desktop::Click(const std::string& window, int x, int y) {
    Run({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void Desktop::Key(const std::string& key) { Run({"key", key}); }

void Desktop::Type(const std::string& text) { Run({"type", "--delay", "10", text}); }

CommandResult Desktop::Xdo(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    // args is a copy, so Run still finds the subcommand, not xdotool, in args[0] for its message.
    args.insert(args.begin(), "xdotool");
    return RunCommand(args, m_env, timeout);
}

void Desktop::Run(const std::vector<std::string>& args) {
    if (Xdo(args, 10s).exitCode != 0) throw std::runtime_error("xdotool " + args[0] + " failed");
}

KeyPress Press(Desktop& desktop, const std::string& capture, const std::string& key) {
    // Read before the key is sent, so the two counts bracket the press.
    const int64_t before = CapturedFrames(capture);
    desktop.Key(key);
    return {before, CapturedFrames(capture)};
}

}  // namespace zel::e2e
