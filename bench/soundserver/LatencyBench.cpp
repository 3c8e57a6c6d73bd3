// How soon the user hears a key on a real PulseAudio server: F5 to the
// first sound, and a slot key (F2, F3) to the new slot, on fresh starts and
// once more after the program has sat idle for a minute.
//
// Method: a private server (tools/sound-server) with its null sink, the real
// program on Xvfb with three recordings (one tone per slot), keys sent with
// xdotool, and what the sink played recorded from its monitor by parec at a
// 5 ms latency. The capture file grows in real time, so its length just
// before a key press is the key's place on the capture's timeline; the
// latency is the distance from there to the first 10 ms window in which the
// expected slot's tone is heard (for a switch: dominates, past the ramp's
// middle). It overstates by the recorder's own lag (a few ms) and is read to
// 10 ms. The recorder is attached a second before F5, as a desktop's
// low-latency clients are.
//
//   build/bench/soundserver/zel_soundserver_latency [STARTS]   (default 5)
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/soundserver/Program.h"
#include "tests/soundserver/Recorder.h"
#include "tests/soundserver/SoundServer.h"
#include "tests/support/Fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace zel::soundserver {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRecordingFrames = 20 * e2e::kSignalRateHz;
constexpr int64_t kFramesPerSecond = e2e::kSignalRateHz;
const char* const kKeys[3] = {"F5", "F2", "F3"};

// Milliseconds from each key to its slot heard (-1: not heard), and how long
// xdotool took to send it, which the latency includes.
struct Trial {
    int ms[3];
    int sendMs[3];
};

int LatencyMs(const std::vector<e2e::HeardSegment>& heard, int slot, const e2e::KeyPress& press) {
    for (const e2e::HeardSegment& segment : heard) {
        if (segment.slot == slot && segment.firstFrame >= press.before) {
            return static_cast<int>((segment.firstFrame - press.before) * 1000 / kFramesPerSecond);
        }
    }
    return -1;
}

// One start of the program: idle for the given time, then F5, F2 and F3.
Trial RunTrial(const SoundServer& server, const std::string& display, const std::vector<std::string>& files,
               const test::TempDir& dir, std::chrono::seconds idle) {
    Program program(server.ClientEnvironment(), display, files, dir.file("zel.stderr"));
    program.WaitForWindow();
    std::this_thread::sleep_for(idle);
    Recorder recorder(server.ClientEnvironment(), dir.file("capture.raw"));
    recorder.WaitForFrames(kFramesPerSecond);
    e2e::KeyPress presses[3];
    for (int i = 0; i < 3; ++i) {
        presses[i] = program.Press(kKeys[i], recorder.path());
        recorder.WaitForFrames(kFramesPerSecond);
    }
    program.Press("Escape");
    program.WaitForExit(10s);
    const std::vector<e2e::HeardSegment> heard = e2e::HeardSegments(recorder.Left());
    Trial trial{};
    for (int i = 0; i < 3; ++i) {
        trial.ms[i] = LatencyMs(heard, i + 1, presses[i]);
        trial.sendMs[i] = static_cast<int>((presses[i].after - presses[i].before) * 1000 / kFramesPerSecond);
    }
    return trial;
}

void PrintTrial(const char* what, const Trial& t) {
    std::printf("%-20s", what);
    for (int key = 0; key < 3; ++key) std::printf("  %s %3d ms (sent in %2d)", kKeys[key], t.ms[key], t.sendMs[key]);
    std::printf("\n");
}

void PrintSummary(const char* what, std::vector<Trial> trials) {
    for (int key = 0; key < 3; ++key) {
        std::vector<int> ms;
        for (const Trial& t : trials) ms.push_back(t.ms[key]);
        std::sort(ms.begin(), ms.end());
        std::printf("%-28s %s: min %4d  median %4d  max %4d ms   (-1: not heard)\n", what, kKeys[key], ms.front(),
                    ms[ms.size() / 2], ms.back());
    }
}

int Run(int starts) {
    test::TempDir dir;
    std::vector<std::string> files;
    for (int slot = 1; slot <= 3; ++slot) {
        files.push_back(dir.file("slot" + std::to_string(slot) + ".wav"));
        test::WriteWave16(files.back(), e2e::SlotSignal(slot, kRecordingFrames), e2e::kSignalRateHz,
                          e2e::kSignalChannels);
    }
    e2e::VirtualDisplay display(1024, 768);
    SoundServer server(dir.file("server"));
    server.Start();

    std::vector<Trial> fresh;
    for (int i = 0; i < starts; ++i) {
        fresh.push_back(RunTrial(server, display.name(), files, dir, 0s));
        PrintTrial(("start " + std::to_string(i + 1)).c_str(), fresh.back());
    }
    const Trial idle = RunTrial(server, display.name(), files, dir, 60s);
    PrintTrial("after a minute idle", idle);
    std::printf("\n");
    PrintSummary("fresh start", fresh);
    PrintSummary("after a minute idle", {idle});
    return 0;
}

}  // namespace
}  // namespace zel::soundserver

int main(int argc, char** argv) {
    // Each trial's line as it ends: the whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int starts = argc > 1 ? std::atoi(argv[1]) : 5;
    if (starts < 1) {
        std::fputs("usage: zel_soundserver_latency [STARTS]\n", stderr);
        return 2;
    }
    try {
        return zel::soundserver::Run(starts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel_soundserver_latency: %s\n", e.what());
        return 1;
    }
}
