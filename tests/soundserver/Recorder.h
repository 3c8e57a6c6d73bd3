// What the user hears: parec on a sink's monitor, writing stereo float at
// the recordings' rate to a file, as a low-latency client would.
#pragma once

#include "tests/e2e/ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::soundserver {

class Recorder {
public:
    Recorder(const e2e::Environment& serverEnv, std::string path, const std::string& sink = "zelsink");

    const std::string& path() const { return m_file.path(); }
    int64_t Frames() const;
    // Waits until the given number of frames more have been captured.
    void WaitForFrames(int64_t frames) const;
    // The left channel captured so far.
    std::vector<float> Left() const;

private:
    const e2e::OutputFile m_file;
    e2e::ChildProcess m_parec;
};

}  // namespace zel::soundserver
