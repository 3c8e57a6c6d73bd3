// One run of the real program on a virtual X display with Match on, as at a
// first start: three files from the command line, played once the audit
// shows, switched to slot 2 and then 3, each heard for a section, ended on
// Escape. What it played is in SDL's disk capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::e2e {

struct MatchedSwitches {
    bool auditShown = false;     // nothing was played without it
    std::vector<float> samples;  // the capture's left channel
    // Capture frames where the sections of F5, F2 and F3 begin, the keys'
    // latency past their presses.
    int64_t sectionFirst[3] = {};
    std::optional<int> exitCode;
};

// Runs the program at binary on the files, with its settings and capture
// under folder.
MatchedSwitches PlayMatchedSwitches(const std::string& binary, const std::string (&paths)[3], const std::string& folder,
                                    int64_t keyLatencyFrames, int64_t sectionFrames);

}  // namespace zel::e2e
