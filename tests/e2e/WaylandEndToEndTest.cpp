// The real program as a Wayland client: weston runs nested on a virtual X
// display (its headless backend has no seat, so no keys), the program
// connects to it alone, with no X display to fall back on. Its keys come
// from xdotool through weston's window, and SDL's disk capture shows that
// F5 plays slot 1 and F2 switches to slot 2; Escape ends it.
#include "app/DialogUnits.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/WaitUntil.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QLibraryInfo>

#include <filesystem>
#include <regex>

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFrames = 10 * kSignalRateHz;
// From a key press to its effect in the capture, with room to spare.
constexpr int64_t kKeyLatencyFrames = kSignalRateHz / 4;
constexpr int64_t kSectionFrames = kSignalRateHz;
const char* const kSocket = "wayland-zel";

bool HasWeston() {
    try {
        return RunCommand({"weston", "--version"}, EnvironmentWith({}), 10s).exitCode == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool HasQtWaylandPlugin() {
    const std::string plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    return std::filesystem::exists(plugins + "/platforms/libqwayland-generic.so");
}

// Waits until the file holds a line that matches; false after the timeout.
bool WaitForLine(const std::string& path, const std::regex& line, std::chrono::seconds timeout) {
    return WaitUntil(
        [&] {
            const std::vector<uint8_t> bytes = test::ReadBytes(path);
            return std::regex_search(std::string(bytes.begin(), bytes.end()), line);
        },
        timeout);
}

bool WaitForFile(const std::string& path, std::chrono::seconds timeout) {
    return WaitUntil([&] { return std::filesystem::exists(path); }, timeout);
}

TEST(WaylandEndToEnd, WindowAndKeysWorkUnderWeston) {
    if (!HasWeston()) GTEST_SKIP() << "no weston";
    if (!HasQtWaylandPlugin()) GTEST_SKIP() << "no Qt Wayland platform plugin (qt6-wayland)";
    test::TempDir dir;  // 0700, as a runtime folder must be
    const std::vector<int64_t> gaps = GapCentres(kFrames);
    const std::string paths[2] = {dir.file("slot1.wav"), dir.file("slot2.wav")};
    for (int slot = 1; slot <= 2; ++slot) {
        test::WriteWave16(paths[slot - 1], SlotSignal(slot, kFrames, gaps), kSignalRateHz, kSignalChannels);
    }
    const std::string capture = dir.file("capture.raw");

    const VirtualDisplay x(1280, 1024);
    const Environment xEnv = EnvironmentWith({"DISPLAY=" + x.name(), "XDG_RUNTIME_DIR=" + dir.path()});
    ChildProcess weston({"weston", "--backend=x11-backend.so", "--use-pixman", "--width=1100", "--height=800",
                         "--idle-time=0", std::string("--socket=") + kSocket, "--log=" + dir.file("weston.log")},
                        xEnv);
    // Weston names its window in _NET_WM_NAME only, which xdotool's --name
    // does not read; its class names it too.
    const CommandResult found =
        RunCommand({"xdotool", "search", "--sync", "--onlyvisible", "--class", "^Weston Compositor$"}, xEnv, 20s);
    ASSERT_EQ(found.exitCode, 0) << "weston showed no window";
    const std::string westonWindow = found.output.substr(0, found.output.find('\n'));
    ASSERT_TRUE(WaitForFile(dir.file(kSocket), 20s)) << "weston made no socket";

    // The client's own trace of the protocol shows what the compositor did
    // with its window.
    const OutputFile trace(dir.file("zel.stderr"));
    ChildProcess zel(
        {ZEL_BINARY, paths[0], paths[1]},
        EnvironmentWith({"DISPLAY=", std::string("WAYLAND_DISPLAY=") + kSocket, "XDG_RUNTIME_DIR=" + dir.path(),
                         "QT_QPA_PLATFORM=wayland", "WAYLAND_DEBUG=client", "SDL_AUDIODRIVER=disk",
                         "SDL_DISKAUDIOFILE=" + capture, "XDG_CONFIG_HOME=" + dir.file("config")}),
        {{trace.fd(), 2}});
    const std::regex title("set_title\\(\"" + res::MainTitle() + "\"\\)");
    ASSERT_TRUE(WaitForLine(trace.path(), title, 20s)) << "no window titled " << res::MainTitle();
    ASSERT_TRUE(WaitForLine(trace.path(), std::regex("wl_keyboard@\\d+\\.enter\\("), 20s))
        << "the window never had the keyboard";
    ASSERT_TRUE(WaitForFile(capture, 20s)) << "no sound device opened";

    Desktop desktop(xEnv);
    desktop.Focus(westonWindow);
    int64_t sectionFirst[2] = {};
    const char* const keys[2] = {"F5", "F2"};
    for (int i = 0; i < 2; ++i) {
        sectionFirst[i] = Press(desktop, capture, keys[i]).after + kKeyLatencyFrames;
        WaitForCapturedFrames(capture, kKeyLatencyFrames + kSectionFrames);
    }
    desktop.Key("Escape");
    if (zel.WaitFor(10s) != std::optional<int>(0)) {
        // Escape is key 1 of the evdev codes that Wayland sends, pressed: state 1.
        const bool reached = WaitForLine(trace.path(), std::regex("wl_keyboard@\\d+\\.key\\(\\d+, \\d+, 1, 1\\)"), 0s);
        ADD_FAILURE() << "zel did not end on Escape, which " << (reached ? "reached" : "never reached") << " it";
    }
    // A compositor tells its clients nothing of where their windows are, so
    // no place may be remembered for the next start (on X11 it would put the
    // title bar off the screen).
    std::error_code noConfig;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("config"), noConfig)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(test::FileContents(entry.path()).find("position"), std::string::npos) << entry.path();
        }
    }

    const std::vector<float> samples = ReadCaptureLeft(capture);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(keys[i]);
        ASSERT_LE(sectionFirst[i] + kSectionFrames, static_cast<int64_t>(samples.size()));
        const std::vector<float> section(samples.begin() + sectionFirst[i],
                                         samples.begin() + sectionFirst[i] + kSectionFrames);
        const std::vector<HeardSegment> heard = HeardSegments(section);
        ASSERT_FALSE(heard.empty()) << "nothing heard";
        for (const HeardSegment& segment : heard)
            EXPECT_EQ(segment.slot, i + 1);
    }
}

}  // namespace
}  // namespace zel::e2e
