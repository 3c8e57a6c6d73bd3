// The command line's first look, before QApplication exists.
#include "app/CommandLine.h"

#include "zel/Version.h"

#include <cstdlib>
#include <cstring>

namespace zel::app {

namespace {

// An empty value counts the same as a missing one.
bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// Only xcb and the Wayland family are tested against the environment. Any other name counts as
// available, even one that Qt does not know.
bool PlatformAvailable(const std::string& name, const DisplayEnvironment& env) {
    if (name == "xcb")
        return IsSet(env.display);
    // A prefix test, so that variants such as wayland-egl are covered too.
    if (name.rfind("wayland", 0) == 0)
        return IsSet(env.waylandDisplay);
    return true;
}

}  // namespace

// Only argv[1] is looked at and it must match exactly: "zel a.wav --help" opens the window.
Command ParseCommand(int argc, const char* const* argv) {
    if (argc < 2)
        return Command::Window;
    const char* first = argv[1];
    if (std::strcmp(first, "--info") == 0)
        return Command::Info;
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
        return Command::Help;
    if (std::strcmp(first, "--version") == 0)
        return Command::Version;
    if (std::strcmp(first, "--verify-log") == 0)
        return Command::VerifyLog;
    return Command::Window;
}

std::string HelpText() {
    return "Usage: zel [FILE [FILE [FILE]]]\n"
           "       zel --info FILE...\n"
           "       zel --verify-log FILE\n"
           "\n"
           "Compares up to three audio recordings (MPEG audio, Ogg Vorbis, RIFF WAVE) by ear:\n"
           "they play in lock-step and one key switches which one is heard. The files given\n"
           "go into slots 1, 2 and 3.\n"
           "\n"
           "  --info FILE...  print each file's information line, without a window or sound\n"
           "  --verify-log FILE\n"
           "                  check an ABX test's log: its digest and the files A and B\n"
           "  --help          print this help\n"
           "  --version       print the version\n"
           "\n"
           "In the window: F5 play/pause, F6 stop, F1 F2 F3 hear slot 1 2 3,\n"
           "F11 blind test, F12 spectrum analyser, Escape or Enter close.\n";
}

std::string VersionText() { return std::string("zel ") + zel::kVersion + "\n"; }

DisplayEnvironment ReadDisplayEnvironment(int argc, const char* const* argv) {
    DisplayEnvironment env;
    // Stops one short of the end, since the option needs a value after it; a trailing -platform is
    // ignored. When the option is repeated, the last one wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            env.platformArgument = argv[i + 1];
    }
    // The struct keeps the pointers from getenv and argv without copying, so it should be used
    // before the environment is changed.
    env.qpaPlatform = std::getenv("QT_QPA_PLATFORM");
    env.display = std::getenv("DISPLAY");
    env.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    return env;
}

bool DisplayAvailable(const DisplayEnvironment& env) {
    // The argument replaces the variable and is not merged with it; an empty argument falls back
    // to the variable.
    const char* platforms = IsSet(env.platformArgument) ? env.platformArgument : env.qpaPlatform;
    if (!IsSet(platforms))
        return IsSet(env.display) || IsSet(env.waylandDisplay);
    const std::string list = platforms;
    size_t begin = 0;
    // One available entry is enough. For "wayland;xcb" (11 characters) the first pass takes 0 to 7
    // and the second 8 to 11, then begin becomes 12 and the loop ends. With a trailing ';' begin
    // equals the size, which substr accepts, and the empty entry is skipped.
    while (begin <= list.size()) {
        size_t end = list.find(';', begin);
        if (end == std::string::npos)
            end = list.size();
        // A platform name may carry options after a colon (vnc:size=...).
        const std::string entry = list.substr(begin, end - begin);
        if (!entry.empty() && PlatformAvailable(entry.substr(0, entry.find(':')), env))
            return true;
        begin = end + 1;
    }
    // Also reached when the list holds nothing but separators.
    return false;
}

std::string NoDisplayMessage() {
    return "zel: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
           "zel --info FILE... prints the files' information lines without a window\n";
}

}  // namespace zel::app
