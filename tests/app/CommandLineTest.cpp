// The command line's first look: which command, and whether Qt would find a
// display for the window.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace zel::app {
namespace {

// Each row is a whole argv, program name first, and the vector's size is the argc passed on. Only
// the argument right after the program name decides: "a.wav --help" stays Window because the
// option comes second. An option that names no command, such as -platform, also gives Window.
TEST(CommandLine, FirstArgumentNamesTheCommand) {
    const struct {
        std::vector<const char*> argv;
        Command command;
    } cases[] = {
        {{"zel"}, Command::Window},
        {{"zel", "a.wav", "--help"}, Command::Window},
        {{"zel", "--info", "a.wav"}, Command::Info},
        {{"zel", "--help"}, Command::Help},
        {{"zel", "-h"}, Command::Help},
        {{"zel", "--version"}, Command::Version},
        {{"zel", "-platform", "offscreen"}, Command::Window},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCommand(int(c.argv.size()), c.argv.data()), c.command) << c.argv.size();
}

// A null field means that the argument or variable is not given, and an empty string counts the
// same: an empty qpa with display ":0" is still available. The argument outranks the variable, as
// the last two rows show. In a list such as "wayland;xcb" one platform with a display is enough,
// so ":0" alone will do. Platforms such as offscreen and vnc need no display.
TEST(CommandLine, DisplayIsAvailableWhenAPlatformQtWouldTryHasOne) {
    const struct {
        const char* argument;
        const char* qpa;
        const char* display;
        const char* wayland;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "", "", false},
        {nullptr, nullptr, ":0", nullptr, true},
        {nullptr, nullptr, nullptr, "wayland-0", true},
        {nullptr, "xcb", nullptr, "wayland-0", false},
        {nullptr, "wayland", ":0", nullptr, false},
        {nullptr, "wayland-egl", nullptr, "wayland-0", true},
        {nullptr, "wayland;xcb", ":0", nullptr, true},
        {nullptr, "offscreen", nullptr, nullptr, true},
        {nullptr, "vnc:size=800x600", nullptr, nullptr, true},
        {nullptr, "", ":0", nullptr, true},
        {"offscreen", "xcb", nullptr, nullptr, true},
        {"xcb", "offscreen", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        const DisplayEnvironment env{c.argument, c.qpa, c.display, c.wayland};
        EXPECT_EQ(DisplayAvailable(env), c.available)
            << (c.argument ? c.argument : "-") << ' ' << (c.qpa ? c.qpa : "-") << ' '
            << (c.display ? c.display : "-") << ' ' << (c.wayland ? c.wayland : "-");
    }
}

// The option may stand anywhere and take one or two dashes. As the last argument it has no value,
// and the result must be null rather than whatever lies past the count.
TEST(CommandLine, PlatformArgumentIsRead) {
    const char* argv[] = {"zel", "a.wav", "-platform", "offscreen"};
    EXPECT_STREQ(ReadDisplayEnvironment(4, argv).platformArgument, "offscreen");
    const char* dashes[] = {"zel", "--platform", "minimal"};
    EXPECT_STREQ(ReadDisplayEnvironment(3, dashes).platformArgument, "minimal");
    const char* last[] = {"zel", "-platform"};
    EXPECT_EQ(ReadDisplayEnvironment(2, last).platformArgument, nullptr);
}

}  // namespace
}  // namespace zel::app
