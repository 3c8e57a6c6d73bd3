// What the command line asks of `zel` before any window exists: the help and
// version texts, and whether a window can be shown at all.
#pragma once

#include <string>

namespace zel::app {

enum class Command {
    Window,   // open the comparison window, with the arguments as files
    Info,     // --info FILE...
    Help,     // --help
    Version,  // --version
    VerifyLog,  // --verify-log FILE
};

// The command named by the first argument (argv[1]); anything else, or no
// argument, opens the window.
Command ParseCommand(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();

// Where Qt would look for a display: the platform named by a -platform (or
// --platform) argument, else QT_QPA_PLATFORM, and the display variables.
// Null stands for an argument or variable that is not there.
struct DisplayEnvironment {
    const char* platformArgument = nullptr;
    const char* qpaPlatform = nullptr;  // QT_QPA_PLATFORM, a ';'-separated list
    const char* display = nullptr;      // DISPLAY
    const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
};

DisplayEnvironment ReadDisplayEnvironment(int argc, const char* const* argv);

// False when every platform Qt would try needs a display server that the
// environment does not name: Qt would abort the process rather than fail.
// Platforms that need none (offscreen, vnc, linuxfb, ...) count as available.
bool DisplayAvailable(const DisplayEnvironment& env);

// Why no window can be shown, with the way to the information lines
// without one.
std::string NoDisplayMessage();

}  // namespace zel::app
