// What the user hears, recorded from the sink's monitor.
#include "tests/soundserver/Recorder.h"

#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ComparisonSignal.h"

namespace zel::soundserver {

// A 5 ms latency makes the recorder the low-latency client that a desktop
// sink usually has; the capture's frames then follow the sink's clock.
Recorder::Recorder(const e2e::Environment& serverEnv, std::string path, const std::string& sink)
    : m_file(std::move(path)),
      m_parec({"parec", "--device=" + sink + ".monitor", "--raw", "--format=float32le",
               "--rate=" + std::to_string(e2e::kSignalRateHz), "--channels=2", "--latency-msec=5"},
              serverEnv, {{m_file.fd(), 1}}) {}

int64_t Recorder::Frames() const { return e2e::CapturedFrames(path()); }

void Recorder::WaitForFrames(int64_t frames) const { e2e::WaitForCapturedFrames(path(), frames); }

std::vector<float> Recorder::Left() const { return e2e::ReadCaptureLeft(path()); }

}  // namespace zel::soundserver
