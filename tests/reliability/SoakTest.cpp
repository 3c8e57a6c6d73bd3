// One simulated hour of use of the main dialog on the no-sound device, in
// accelerated time: three streams (MP3, Ogg Vorbis, WAVE at mixed rates and
// lengths) under a seeded random sequence of play, pause, stop, slot
// switches, reloads and blind test and analyser toggles. Throughout, every
// click heard lies on the common click grid of the files, so the linked
// streams never leave lock-step; afterwards memory has stayed bounded and no
// stream, file descriptor or thread is left over.
#include "tests/app/DialogHarness.h"

#include <QTest>
#include <QThreadPool>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

using zel::test::DialogHarness;

namespace {

// One 20 ms tick per step. The output runs at the files' rate when all three
// share one (the same file in every slot, say), else at 44.1 kHz, so frames
// are counted at whatever rate it runs at now.
constexpr int64_t kStepUs = 20000;
uint32_t StepFrames(uint32_t rateHz) { return rateHz / 50; }
uint32_t FadeFrames(uint32_t rateHz) { return rateHz * 5 / 1000; }  // a pause's fade-out
// Every file clicks at 0.25 s and every 0.5 s after, on its own timeline.
constexpr double kClickPhaseSeconds = 0.25;
constexpr double kClickPeriodSeconds = 0.5;
// Resampling and lossy coding may move a click's peak by a frame or two.
constexpr int64_t kClickToleranceFrames = 2;
constexpr uint32_t kWarmUpSteps = 6000;  // two simulated minutes

struct SoakFile {
    const char* name;
    char format;  // 'w' WAVE, 'm' MP3, 'o' Ogg Vorbis
    uint32_t rateHz;
    int channels;
    double seconds;
};

// The first three start in slots 1 to 3; reloads draw from all five.
constexpr SoakFile kFiles[] = {
    {"one.mp3", 'm', 44100, 2, 6.0},  {"two.ogg", 'o', 22050, 1, 9.0},
    {"three.wav", 'w', 48000, 2, 4.0}, {"four.wav", 'w', 8000, 1, 3.0},
    {"five.mp3", 'm', 32000, 2, 5.0},
};

std::vector<int16_t> ClickTrack(const SoakFile& file) {
    const auto frames = static_cast<size_t>(file.seconds * file.rateHz);
    std::vector<int16_t> samples(frames * file.channels, 0);
    for (double t = kClickPhaseSeconds; t < file.seconds - 0.1; t += kClickPeriodSeconds) {
        const auto frame = static_cast<size_t>(std::lround(t * file.rateHz));
        for (int ch = 0; ch < file.channels; ++ch) samples[frame * file.channels + ch] = 29490;
    }
    return samples;
}

std::string WriteSoakFile(const zel::test::TempDir& dir, const SoakFile& file) {
    const std::string path = dir.file(file.name);
    const std::vector<int16_t> samples = ClickTrack(file);
    switch (file.format) {
    case 'm': zel::test::WriteMp3(path, samples, file.rateHz, file.channels, 128); break;
    case 'o': zel::test::WriteOgg(path, samples, file.rateHz, file.channels); break;
    default: zel::test::WriteWave16(path, samples, file.rateHz, file.channels); break;
    }
    return path;
}

struct ProcessCounts {
    long heapKb = 0;  // allocated and not freed
    int fds = 0;       // not counting the files the dialog's streams and sources hold
    int threads = 0;  // not counting Qt's pooled worker threads, which come and go
};

// Each MPEG audio or WAVE slot's file stream holds its file open, and so
// does each open Ogg Vorbis source. A source stays open with the last file
// it decoded, also when its slot has since been given a file of another
// format (it is closed only when its slot next gets an Ogg Vorbis stream, or
// with the dialog), so up to three files may be held beyond the streams'.
int FilesHeldByDialog(const CCompareDlg& dlg) {
    int files = dlg.m_oggSource1.m_bOpen + dlg.m_oggSource2.m_bOpen + dlg.m_oggSource3.m_bOpen;
    for (const CAudioFileInfo* record : {&dlg.m_fileInfo1, &dlg.m_fileInfo2, &dlg.m_fileInfo3}) {
        if (record->GetType() == kTypeMpeg || record->GetType() == kTypeWave) ++files;
    }
    return files;
}

// The files' analyses run on threads of their own that end with them, so
// threads are counted once every analysis is done and the plan made.
bool AnalysesDone(const CCompareDlg& dlg) {
    return QTest::qWaitFor([&dlg] { return dlg.m_matching.plan().has_value(); }, 60000);
}

int ThreadCount() {
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "Thread (pooled)") ++threads;
    }
    return threads;
}

// The worker that made the plan is still ending just after the plan shows,
// so the count is taken once it has stayed the same for half a second.
int SettledThreadCount() {
    int threads = ThreadCount();
    for (int steady = 0, tries = 0; steady < 5 && tries < 100; ++tries) {
        QTest::qWait(100);
        const int now = ThreadCount();
        steady = now == threads ? steady + 1 : 0;
        threads = now;
    }
    return threads;
}

ProcessCounts Measure(const CCompareDlg& dlg) {
    ProcessCounts counts;
    // First, so that a worker still ending has closed its files too.
    counts.threads = SettledThreadCount();
    // Qt's own pool keeps idle threads for a while, each with descriptors of
    // its own, as many as it happened to start; they are not the program's
    // and are ended before the count.
    QThreadPool::globalInstance()->waitForDone();
    counts.fds = -FilesHeldByDialog(dlg);
    // The heap in use, not the resident size: how much freed memory malloc's
    // per-thread arenas keep depends on how the threads happened to
    // interleave, and is no growth.
    const struct mallinfo2 heap = mallinfo2();
    counts.heapKb = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++counts.fds;
    }
    return counts;
}

// Follows the mix while the streams play and checks that every click in it
// lies on the click grid of the streams' common position. A click that the
// audible stream plays off its position, or one stream ahead of another,
// puts a peak off the grid.
class ClickGrid {
public:
    // The output's rate, which sets the grid in frames; a new one starts the
    // grid afresh, as the output is opened again at it.
    void Rate(uint32_t rateHz) {
        if (rateHz == m_rateHz) return;
        Stopped();
        m_rateHz = rateHz;
        m_phaseFrames = std::lround(kClickPhaseSeconds * rateHz);
        m_periodFrames = std::lround(kClickPeriodSeconds * rateHz);
    }
    // Frames mixed while playing (not paused), interleaved stereo.
    void Played(const std::vector<float>& stereo) {
        for (size_t i = 0; i < stereo.size(); i += 2) m_left.push_back(stereo[i]);
        if (m_left.size() > 8 * kContext) Analyse(m_left.size() - kContext);
    }
    // The streams stopped; the next play starts them at position 0.
    void Stopped() {
        Analyse(m_left.size());
        m_left.clear();
        m_firstPosition = 0;
        m_analysedTo = 0;
    }

    uint64_t checked = 0;
    uint64_t misplaced = 0;
    int64_t worstOffset = 0;

private:
    static constexpr size_t kContext = 400;  // a peak is the largest within this
    static constexpr float kThreshold = 0.2f;

    void Analyse(size_t end) {
        for (size_t i = m_analysedTo; i < end; ++i) {
            const float level = std::fabs(m_left[i]);
            if (level < kThreshold || !IsPeak(i, level)) continue;
            const int64_t position = m_firstPosition + static_cast<int64_t>(i);
            int64_t offset = (position - m_phaseFrames) % m_periodFrames;
            if (offset > m_periodFrames / 2) offset -= m_periodFrames;
            ++checked;
            worstOffset = std::max(worstOffset, std::abs(offset));
            if (std::abs(offset) > kClickToleranceFrames) ++misplaced;
        }
        // Keep what later peaks compare with.
        const size_t keepFrom = end > kContext ? end - kContext : 0;
        m_left.erase(m_left.begin(), m_left.begin() + static_cast<long>(keepFrom));
        m_firstPosition += static_cast<int64_t>(keepFrom);
        m_analysedTo = end - keepFrom;
    }

    // The first of equal maxima counts, so that a flat top is one peak.
    bool IsPeak(size_t i, float level) const {
        const size_t from = i > kContext ? i - kContext : 0;
        const size_t to = std::min(m_left.size(), i + kContext + 1);
        for (size_t j = from; j < to; ++j) {
            const float other = std::fabs(m_left[j]);
            if (other > level || (other == level && j < i)) return false;
        }
        return true;
    }

    uint32_t m_rateHz = 0;
    int64_t m_phaseFrames = 0;
    int64_t m_periodFrames = 1;
    std::vector<float> m_left;
    int64_t m_firstPosition = 0;  // stream position of m_left[0]
    size_t m_analysedTo = 0;      // index in m_left up to which peaks are checked
};

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneHourOfRandomUse();
};

void SoakTest::oneHourOfRandomUse() {
    const auto wallStart = std::chrono::steady_clock::now();
    DialogHarness h;
    std::vector<std::string> paths;
    for (const SoakFile& file : kFiles) paths.push_back(WriteSoakFile(h.dir, file));
    QVERIFY(h.LoadSlots({paths[0], paths[1], paths[2]}));
    CCompareDlg& dlg = *h.dlg;

    std::mt19937 random(20261222);
    auto chance = [&](int inThousand) { return int(random() % 1000) < inThousand; };
    ClickGrid grid;
    // Measured with the same files loaded each time, since what the window
    // keeps of a file (its analysis, its overview) depends on the file.
    auto MeasureWithTheFirstFiles = [&] {
        dlg.OnStop();
        grid.Stopped();
        for (int slot = 1; slot <= 3; ++slot) dlg.LoadFile(slot, paths[size_t(slot - 1)]);
        return AnalysesDone(dlg) ? std::optional<ProcessCounts>(Measure(dlg)) : std::nullopt;
    };
    ProcessCounts warm;
    uint64_t actions = 0, soundWhilePaused = 0;
    const uint32_t steps = ZEL_SOAK_SECONDS * 50;

    for (uint32_t step = 0; step < steps; ++step) {
        if (step == kWarmUpSteps) {
            const std::optional<ProcessCounts> counts = MeasureWithTheFirstFiles();
            QVERIFY(counts);
            warm = *counts;
        }
        const int startedBefore = dlg.m_bStarted;
        const bool playingBefore = dlg.m_bStarted && !dlg.m_bPaused;
        // About one action every three simulated seconds, play most likely
        // while stopped.
        if (chance(!dlg.m_bStarted ? 40 : 7)) {
            ++actions;
            const int kind = dlg.m_bStarted ? int(random() % 10) : 0;
            switch (kind) {
            case 0: case 1: case 2: dlg.OnPlay(); break;  // play, pause, resume
            case 3: dlg.OnStop(); break;
            case 4: case 5: case 6: {
                const uint32_t slot = random() % 3;
                if (slot == 0) dlg.OnSelectSlot1();
                else if (slot == 1) dlg.OnSelectSlot2();
                else dlg.OnSelectSlot3();
                break;
            }
            case 7: dlg.LoadFile(int(random() % 3) + 1, paths[random() % paths.size()]); break;
            case 8: dlg.OnToggleBlindTest(); break;
            default: dlg.OnToggleSpectrum(); break;
            }
        }
        if (!dlg.m_bStarted || (!startedBefore && dlg.m_bStarted)) grid.Stopped();
        grid.Rate(dlg.m_nMixRateHz);

        const bool playing = dlg.m_bStarted && !dlg.m_bPaused;
        const bool paused = dlg.m_bStarted && dlg.m_bPaused;
        const std::vector<float> mix = DialogHarness::Render(StepFrames(dlg.m_nMixRateHz));
        if (playing) grid.Played(mix);
        // A pause fades out over the frames that follow it, still playing.
        auto silenceFrom = mix.begin();
        if (paused && playingBefore) {
            silenceFrom += 2 * FadeFrames(dlg.m_nMixRateHz);
            grid.Played({mix.begin(), silenceFrom});
        }
        if (paused && std::any_of(silenceFrom, mix.end(), [](float s) { return s != 0.0f; })) {
            ++soundWhilePaused;
        }
        h.Tick(kStepUs);
        if (!dlg.m_bStarted) grid.Stopped();
    }

    const std::optional<ProcessCounts> endCounts = MeasureWithTheFirstFiles();
    QVERIFY(endCounts);
    const ProcessCounts end = *endCounts;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    qInfo("soak: %u simulated s in %.1f s, %llu actions, %llu clicks checked (worst offset %lld frames), "
          "heap %ld -> %ld KiB, fds %d -> %d, threads %d -> %d",
          unsigned(ZEL_SOAK_SECONDS), wallSeconds, static_cast<unsigned long long>(actions),
          static_cast<unsigned long long>(grid.checked), static_cast<long long>(grid.worstOffset),
          warm.heapKb, end.heapKb, warm.fds, end.fds, warm.threads, end.threads);

    QVERIFY(actions > steps / 300);
    QVERIFY2(grid.checked > steps / 100, "too few clicks heard to judge lock-step");
    QCOMPARE(grid.misplaced, uint64_t{0});
    QCOMPARE(soundWhilePaused, uint64_t{0});
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // An hour adds some 400 KiB (caches filled on the way); a kilobyte lost
    // in each action would add more than 2 MiB.
    QVERIFY2(end.heapKb - warm.heapKb < 2 * 1024, "the heap grew by 2 MiB or more");
#endif  // The sanitizers keep a heap of their own, which malloc does not see;
        // AddressSanitizer's leak check at exit stands in.
    QCOMPARE(end.fds, warm.fds);
    QCOMPARE(end.threads, warm.threads);
}

QTEST_MAIN(SoakTest)
#include "SoakTest.moc"
