// What a real PulseAudio server spends on ZEL's stream, against what it
// spends on mpg123 playing one file: the time the server's threads run over
// the same stretch of playing, on a private server (tools/sound-server) with
// its null sink and no other client. ZEL plays three recordings (an MP3, an
// Ogg Vorbis file and a WAVE file) on Xvfb, started with F5, once with the
// analyser on and once with it off (F12); mpg123 plays one MP3 of the same
// signal through its pulse output. ZEL's own time and mpg123's are measured
// over the same stretches. The server alone, with nothing playing, is
// measured too, and so is ZEL sitting idle (window open, files loaded,
// stopped): the server's time and ZEL's own.
//
// ZEL's window thread (with Qt's X event thread) is set beside its floor,
// measured on the same display in the same run: a bare Qt window showing a
// new picture of the analyser's size 50 times a second (analyser on), and
// of the readout's size 10 times a second (analyser off), which is as often
// as ZEL's window paints. One tick is that thread's time per paint.
//
//   build/bench/soundserver/zel_soundserver_cpu [SECONDS]   (default 15)
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/soundserver/Program.h"
#include "tests/soundserver/SoundServer.h"
#include "tests/support/Fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zel::soundserver {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 2s;  // after the start, before the measured stretch
constexpr long long kSongSeconds = 240;

constexpr int kAnalyserFramesPerSecond = 50;
constexpr int kReadoutChangesPerSecond = 10;
// The analyser's drawing area and, roughly, the readout's, in pixels.
constexpr int kAnalyserWidth = 504;
constexpr int kAnalyserHeight = 160;
constexpr int kReadoutWidth = 110;
constexpr int kReadoutHeight = 16;

// Time spent running, in seconds, by the threads of a process that pass the
// filter. From the scheduler's own count, in nanoseconds: the
// user and system times count whole clock ticks, too coarse for figures
// that are tenths of a percent.
using ThreadFilter = std::function<bool(pid_t tid, const std::string& name)>;

double RunningSeconds(pid_t pid, const ThreadFilter& filter) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        std::string name;
        long long nanoseconds = 0;
        if (!std::getline(comm, name) || !(schedstat >> nanoseconds)) continue;  // the thread has ended
        if (filter(static_cast<pid_t>(std::stol(task.path().filename())), name)) seconds += nanoseconds * 1e-9;
    }
    return seconds;
}

// What is measured: a function giving its running time so far, in seconds.
using Measured = std::function<double()>;

Measured Process(pid_t pid) {
    return [pid] { return RunningSeconds(pid, [](pid_t, const std::string&) { return true; }); };
}

// A Qt program's window thread (the process's first) and Qt's X event thread.
Measured WindowThreads(pid_t pid) {
    return [pid] {
        return RunningSeconds(pid, [pid](pid_t tid, const std::string& name) {
            return tid == pid || name == "QXcbEventQueue";
        });
    };
}

// Each one's share of one core, in percent, over the same coming period.
std::vector<double> Percents(const std::vector<Measured>& measured, std::chrono::seconds period) {
    std::vector<double> before;
    for (const Measured& m : measured) before.push_back(m());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(period);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> percents;
    for (size_t i = 0; i < measured.size(); ++i)
        percents.push_back(100.0 * (measured[i]() - before[i]) / wall);
    return percents;
}

// Lets a program settle before it is measured; throws when it has ended.
void Settle(e2e::ChildProcess& program, const std::string& failure) {
    std::this_thread::sleep_for(kSettle);
    if (!program.Running()) throw std::runtime_error(failure);
}

double ServerPercent(const SoundServer& server, std::chrono::seconds period) {
    return Percents({Process(server.Pid())}, period).front();
}

// The server's share and mpg123's own.
std::vector<double> Mpg123Percents(const SoundServer& server, const std::string& mp3, std::chrono::seconds period) {
    e2e::ChildProcess player({"mpg123", "-q", "-o", "pulse", mp3}, server.ClientEnvironment());
    Settle(player, "mpg123 did not play (is the mpg123 package installed?)");
    const std::vector<double> percents = Percents({Process(server.Pid()), Process(player.Pid())}, period);
    player.Terminate();
    return percents;
}

// A bare Qt window's share, showing a new picture of the size at the rate.
double FloorPercent(const std::string& display, int rateHz, int width, int height, std::chrono::seconds period) {
    e2e::ChildProcess floor({ZEL_PAINT_FLOOR, std::to_string(rateHz), std::to_string(width), std::to_string(height)},
                            e2e::EnvironmentWith({"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"}));
    Settle(floor, "the painting floor did not start");
    const double percent = Percents({Process(floor.Pid())}, period).front();
    floor.Terminate();
    return percent;
}

// The server's share, ZEL's own and its window thread's while ZEL plays.
std::vector<double> ZelPlayingPercents(const SoundServer& server, const std::string& display,
                                       const std::vector<std::string>& files, const test::TempDir& dir,
                                       bool analyser, std::chrono::seconds period) {
    Program program(server.ClientEnvironment(), display, files, dir.file("zel.stderr"));
    program.WaitForWindow();
    program.Press("F5");
    if (!analyser) program.Press("F12");
    std::this_thread::sleep_for(kSettle);
    const std::vector<double> percents =
        Percents({Process(server.Pid()), Process(program.Pid()), WindowThreads(program.Pid())}, period);
    program.Press("Escape");
    program.WaitForExit(10s);
    return percents;
}

// The server's and ZEL's own share while ZEL sits stopped with its files.
std::vector<double> ZelIdlePercents(const SoundServer& server, const std::string& display,
                                    const std::vector<std::string>& files, const test::TempDir& dir,
                                    std::chrono::seconds period) {
    Program program(server.ClientEnvironment(), display, files, dir.file("zel-idle.stderr"));
    program.WaitForWindow();
    std::this_thread::sleep_for(kSettle);
    const std::vector<double> percents = Percents({Process(server.Pid()), Process(program.Pid())}, period);
    program.Press("Escape");
    program.WaitForExit(10s);
    return percents;
}

// ZEL's window thread beside its floor, and the time of one paint of each.
void PrintWindowThread(const char* analyser, double zel, double floor, int paintsPerSecond) {
    std::printf("window thread, analyser %s: ZEL %.2f %%, floor %.2f %%, ZEL ÷ floor %.2f; one tick %.3f ms, "
                "floor %.3f ms (target 0.25)\n",
                analyser, zel, floor, zel / floor, 10.0 * zel / paintsPerSecond, 10.0 * floor / paintsPerSecond);
}

int Run(std::chrono::seconds period) {
    test::TempDir dir;
    // Songs' length at least: how often the timeline moves depends on it.
    const auto frames = static_cast<uint32_t>(std::max<long long>((period + 2 * kSettle).count(), kSongSeconds) *
                                              e2e::kSignalRateHz);
    const std::vector<std::string> files = {dir.file("slot1.mp3"), dir.file("slot2.ogg"), dir.file("slot3.wav")};
    test::WriteMp3(files[0], e2e::SlotSignal(1, frames), e2e::kSignalRateHz, e2e::kSignalChannels, 192);
    test::WriteOgg(files[1], e2e::SlotSignal(2, frames), e2e::kSignalRateHz, e2e::kSignalChannels);
    test::WriteWave16(files[2], e2e::SlotSignal(3, frames), e2e::kSignalRateHz, e2e::kSignalChannels);
    const std::string& mp3 = files[0];

    e2e::VirtualDisplay display(1024, 768);
    SoundServer server(dir.file("server"));
    server.Start();
    const double idle = ServerPercent(server, period);
    const std::vector<double> mpg123 = Mpg123Percents(server, mp3, period);
    const std::vector<double> zel = ZelPlayingPercents(server, display.name(), files, dir, true, period);
    const std::vector<double> zelOff = ZelPlayingPercents(server, display.name(), files, dir, false, period);
    std::printf("server CPU over %lld s, %% of one core: nothing playing %.2f, mpg123 %.2f, ZEL %.2f\n",
                static_cast<long long>(period.count()), idle, mpg123[0], zel[0]);
    std::printf("ZEL ÷ mpg123: %.2f (target 2 at most)\n", zel[0] / mpg123[0]);
    std::printf("playing, %% of one core: mpg123 itself %.2f; ZEL itself, analyser on %.2f (target 2.5), "
                "off %.2f (target 1.0; server meanwhile %.2f)\n",
                mpg123[1], zel[1], zelOff[1], zelOff[0]);
    const double analyserFloor =
        FloorPercent(display.name(), kAnalyserFramesPerSecond, kAnalyserWidth, kAnalyserHeight, period);
    const double readoutFloor =
        FloorPercent(display.name(), kReadoutChangesPerSecond, kReadoutWidth, kReadoutHeight, period);
    PrintWindowThread("on", zel[2], analyserFloor, kAnalyserFramesPerSecond);
    PrintWindowThread("off", zelOff[2], readoutFloor, kReadoutChangesPerSecond);
    const std::vector<double> idleZel = ZelIdlePercents(server, display.name(), files, dir, period);
    std::printf("ZEL idle, %% of one core: server %.2f (nothing playing: %.2f), ZEL itself %.2f (target 0.2)\n",
                idleZel[0], idle, idleZel[1]);
    return 0;
}

}  // namespace
}  // namespace zel::soundserver

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (seconds < 1) {
        std::fputs("usage: zel_soundserver_cpu [SECONDS]\n", stderr);
        return 2;
    }
    try {
        return zel::soundserver::Run(std::chrono::seconds(seconds));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel_soundserver_cpu: %s\n", e.what());
        return 1;
    }
}
