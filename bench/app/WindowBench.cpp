// The comparison window's costs: a slot switch, one tick of the window
// thread, the whole program's processor use while three files play, and the
// time from creating the window to its first paint, a seek, and the
// timeline's paint with and without drawing its waveform anew.
#include "tests/app/DialogHarness.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>

using zel::test::DialogHarness;

namespace {

using Clock = std::chrono::steady_clock;

double g_applicationStartMs = 0;  // constructing the QApplication, measured once in main

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// User and system time of every thread of the process.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Time on a processor of each thread of the process, by name and id, in
// seconds (the scheduler's own account, to the nanosecond).
std::map<std::string, double> ThreadCpuSeconds() {
    std::map<std::string, double> byThread;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return byThread;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::ifstream schedstat(task + "/schedstat");
        std::string name;
        double nanoseconds = 0;
        if (std::getline(comm, name) && schedstat >> nanoseconds)
            byThread[name + "/" + entry->d_name] = nanoseconds / 1e9;
    }
    closedir(tasks);
    return byThread;
}

// Each thread's share of one core between two readings, as counters.
void CountThreadShares(benchmark::State& state, const std::map<std::string, double>& before,
                       const std::map<std::string, double>& after, double wall) {
    for (const auto& [name, seconds] : after) {
        const auto found = before.find(name);
        const double spent = seconds - (found == before.end() ? 0.0 : found->second);
        state.counters["thread_percent:" + name] = 100.0 * spent / wall;
    }
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The desktop's platform, except that a start-up failure is not expected.
CompareDlgPlatform DesktopPlatform() {
    CompareDlgPlatform platform;
    platform.pStartupFailure = &zel::test::RecordStartupFailure;
    return platform;
}

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Repaints reach the screen only once the window is exposed.
bool WaitUntilExposed(QWidget& window) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Three files loaded and the window on screen, or the benchmark skipped.
bool Prepare(DialogHarness& h, double secondsPerFile, benchmark::State& state) {
    if (h.LoadThreeWaves(secondsPerFile) && WaitUntilExposed(*h.dlg))
        return true;
    state.SkipWithError("fixtures not loaded or window not shown");
    return false;
}

// 200 volume calls and three label repaints per switch, here 1 -> 2 -> 3 -> 1.
void BM_SlotSwitch(benchmark::State& state) {
    DialogHarness h;
    if (!Prepare(h, 5.0, state))
        return;
    PaintCounter labelPaints;
    for (QWidget* label : {&h.dlg->m_label1, &h.dlg->m_label2, &h.dlg->m_label3})
        label->installEventFilter(&labelPaints);
    h.dlg->OnPlay();
    int slot = 1;
    for (auto _ : state) {
        slot = slot % 3 + 1;
        if (slot == 1)
            h.dlg->OnSelectSlot1();
        else if (slot == 2)
            h.dlg->OnSelectSlot2();
        else
            h.dlg->OnSelectSlot3();
    }
    state.counters["label_paints_per_switch"] =
        benchmark::Counter(labelPaints.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SlotSwitch)->Unit(benchmark::kMicrosecond);

// A working tick while three files play: three spectrum fetches, the bars
// and one draw. Only OnTick is timed; the mix between ticks is not.
void BM_Tick(benchmark::State& state) {
    DialogHarness h;
    if (!Prepare(h, 30.0, state))
        return;
    PaintCounter analyserPaints;
    h.dlg->m_spectrum.installEventFilter(&analyserPaints);
    for (auto _ : state) {
        if (!h.dlg->m_bStarted)
            h.dlg->OnPlay();
        DialogHarness::Render(zel::test::kRateHz / 50);
        zel::test::TestCounter::now += 20000;
        const Clock::time_point start = Clock::now();
        h.dlg->OnTick();
        state.SetIterationTime(Seconds(start, Clock::now()));
    }
    state.counters["analyser_paints_per_tick"] =
        benchmark::Counter(analyserPaints.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Tick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A seek by key while three files play, as the window thread pays for it:
// the request to the output library and the timeline's update. The mix
// between seeks is not timed.
void BM_Seek(benchmark::State& state) {
    DialogHarness h;
    if (!Prepare(h, 30.0, state))
        return;
    h.dlg->OnPlay();
    uint64_t target = 0;
    for (auto _ : state) {
        target = (target + 7 * zel::test::kRateHz) % (25 * zel::test::kRateHz);
        const Clock::time_point start = Clock::now();
        h.dlg->SeekTo(target);
        state.SetIterationTime(Seconds(start, Clock::now()));
        DialogHarness::Render(zel::test::kRateHz / 50);
    }
}
BENCHMARK(BM_Seek)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The timeline's waveform drawn anew (an hour's overview folded into its
// columns) and shown, against a playhead move that only shows the cached image.
void BM_TimelinePaint(benchmark::State& state) {
    const bool redraw = state.range(0) != 0;
    constexpr uint64_t kHourFrames = 3600ull * zel::test::kRateHz;
    auto overview = std::make_shared<zel::controls::Timeline::Overview>(
        kHourFrames / zel::matching::WaveformOverview::kFramesPerColumn,
        zel::matching::OverviewColumn{-0.5f, 0.5f});
    zel::controls::Timeline timeline;
    timeline.resize(506, 45);
    timeline.setLength(kHourFrames, zel::test::kRateHz);
    timeline.setOverview(overview, zel::matching::WaveformOverview::kFramesPerColumn, kHourFrames);
    timeline.show();
    if (!WaitUntilExposed(timeline)) {
        state.SkipWithError("timeline not shown");
        return;
    }
    uint64_t position = 0;
    for (auto _ : state) {
        if (redraw)
            timeline.setOverview(overview, zel::matching::WaveformOverview::kFramesPerColumn,
                                 kHourFrames);
        position += kHourFrames / 500;
        timeline.setPosition(position % kHourFrames);
        timeline.repaint();
    }
    state.counters["waveform_renders_per_paint"] =
        benchmark::Counter(timeline.waveformRenders(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TimelinePaint)->ArgName("redraw")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The process's CPU time while the event loop runs for eventsMs, as a share
// of one core, with each thread's share beside it.
void MeasureProcessCpu(benchmark::State& state, int eventsMs) {
    double cpuPercent = 0;
    for (auto _ : state) {
        const auto threadsBefore = ThreadCpuSeconds();
        const double cpuStart = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        RunEventsFor(eventsMs);
        const double wall = Seconds(start, Clock::now());
        cpuPercent = 100.0 * (ProcessCpuSeconds() - cpuStart) / wall;
        CountThreadShares(state, threadsBefore, ThreadCpuSeconds(), wall);
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent_of_one_core"] = cpuPercent;
}

// The program as it runs for a user: default output (SDL, whatever driver
// SDL_AUDIODRIVER names), the tick timer and the window's event loop,
// three files playing for a few seconds, with the analyser on or off.
void BM_PlayingThreeFilesCpu(benchmark::State& state) {
    DialogHarness h(DesktopPlatform());
    if (!Prepare(h, 30.0, state))
        return;
    if (h.dlg->m_chkSpectrum.isChecked() != (state.range(0) != 0))
        h.dlg->OnToggleSpectrum();
    h.dlg->OnPlay();
    RunEventsFor(200);
    MeasureProcessCpu(state, 5000);
    state.counters["still_playing"] = h.dlg->m_bStarted;
}
BENCHMARK(BM_PlayingThreeFilesCpu)
    ->ArgName("analyser")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The program waiting for a user: the same, with the three files loaded and
// stopped, for ten seconds.
void BM_IdleCpu(benchmark::State& state) {
    DialogHarness h(DesktopPlatform());
    if (!Prepare(h, 30.0, state))
        return;
    RunEventsFor(1000);
    MeasureProcessCpu(state, 10000);
}
BENCHMARK(BM_IdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// From constructing the window (output library, timer and all) to the end of
// its first paint. QApplication's own start is measured once, in main.
void BM_StartUpToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        CCompareDlg dlg(DesktopPlatform());
        PaintCounter watch;
        dlg.installEventFilter(&watch);
        dlg.show();
        while (watch.paints == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        state.SetIterationTime(Seconds(start, Clock::now()));
    }
    state.counters["qapplication_ms"] = g_applicationStartMs;
}
BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    const Clock::time_point start = Clock::now();
    QApplication app(argc, argv);
    g_applicationStartMs = Seconds(start, Clock::now()) * 1000;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
