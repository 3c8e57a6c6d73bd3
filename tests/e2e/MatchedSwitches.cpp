// The program run with Match on, switched from slot to slot.
#include "tests/e2e/MatchedSwitches.h"

#include "app/DialogUnits.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/TestDisplay.h"
#include "tests/e2e/WindowImage.h"

namespace zel::e2e {

using namespace std::chrono_literals;

MatchedSwitches PlayMatchedSwitches(const std::string& binary, const std::string (&paths)[3], const std::string& folder,
                                    int64_t keyLatencyFrames, int64_t sectionFrames) {
    const std::string capture = folder + "/capture.raw";
    // Declared before the child process, so it is destroyed after it and the program never
    // outlives its display on an early return or exception.
    const TestDisplay display(1024, 768);
    const Environment env = ProgramEnvironment(display.name(), capture, folder + "/config");
    Desktop desktop(env);
    ChildProcess zel({binary, paths[0], paths[1], paths[2]}, env);
    const std::string window = desktop.WaitForWindow("^" + res::MainTitle() + "$");
    MatchedSwitches run;
    run.auditShown = WaitForAudit(window);
    // Leaves samples empty and exitCode unset, so callers must check auditShown first.
    if (!run.auditShown) return run;
    desktop.Focus(window);
    const char* const keys[3] = {"F5", "F2", "F3"};
    for (int i = 0; i < 3; ++i) {
        run.sectionFirst[i] = Press(desktop, capture, keys[i]).after + keyLatencyFrames;
        // Waits out the latency as well as the section, so the next key cannot cut into this one:
        // 11025 + 66150 = 77175 frames for the callers' values.
        WaitForCapturedFrames(capture, keyLatencyFrames + sectionFrames);
    }
    desktop.Focus(window);
    desktop.Key("Escape");
    run.exitCode = zel.WaitFor(10s);
    // Read only after waiting for the exit, when the program has finished writing.
    run.samples = ReadCaptureLeft(capture);
    return run;
}

}  // namespace zel::e2e
