// The program run with Match on, switched from slot to slot.
#include "tests/e2e/MatchedSwitches.h"

#include "app/DialogUnits.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/TestDisplay.h"
#include "tests/e2e/WindowImage.h"

#include <thread>

namespace zel::e2e {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until the window has grown by the audit under the slots: the
// analyses are done and the plan applied.
bool WaitForAudit(const std::string& window) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        if (GrabWindow(window).height() > res::DuToPxY(res::kMainHeightDu)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

}  // namespace

MatchedSwitches PlayMatchedSwitches(const std::string& binary, const std::string (&paths)[3], const std::string& folder,
                                    int64_t keyLatencyFrames, int64_t sectionFrames) {
    const std::string capture = folder + "/capture.raw";
    const TestDisplay display(1024, 768);
    const Environment env = EnvironmentWith({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=disk",
                                             "SDL_DISKAUDIOFILE=" + capture, "XDG_CONFIG_HOME=" + folder + "/config"});
    Desktop desktop(env);
    ChildProcess zel({binary, paths[0], paths[1], paths[2]}, env);
    const std::string window = desktop.WaitForWindow("^" + res::MainTitle() + "$");
    MatchedSwitches run;
    run.auditShown = WaitForAudit(window);
    if (!run.auditShown) return run;
    desktop.Focus(window);
    const char* const keys[3] = {"F5", "F2", "F3"};
    for (int i = 0; i < 3; ++i) {
        run.sectionFirst[i] = Press(desktop, capture, keys[i]).after + keyLatencyFrames;
        WaitForCapturedFrames(capture, keyLatencyFrames + sectionFrames);
    }
    desktop.Focus(window);
    desktop.Key("Escape");
    run.exitCode = zel.WaitFor(10s);
    run.samples = ReadCaptureLeft(capture);
    return run;
}

}  // namespace zel::e2e
