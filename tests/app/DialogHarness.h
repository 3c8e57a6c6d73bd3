// A main dialog on the no-sound device with a counter the test moves and no
// tick timer, so that ticks run only when the test calls them, and helpers
// that tell from the rendered mix which slots are heard.
#pragma once

#include "app/CompareDlg.h"
#include "tests/support/Fixtures.h"

#include <QTest>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {

// The counter: 1,000,000 counts per second, read through TestCounterNow.
struct TestCounter {
    static constexpr int64_t kFrequency = 1000000;
    static inline int64_t now = 0;
    static inline int reads = 0;
    static inline std::thread::id readerThread;
};

inline int64_t TestCounterFrequency() { return TestCounter::kFrequency; }
inline int64_t TestCounterNow() {
    ++TestCounter::reads;
    TestCounter::readerThread = std::this_thread::get_id();
    return TestCounter::now;
}

// Start-up failures are recorded instead of ending the test.
inline std::vector<std::string>& StartupFailures() {
    static std::vector<std::string> failures;
    return failures;
}
inline void RecordStartupFailure(const char* message) { StartupFailures().emplace_back(message); }

inline CompareDlgPlatform TestPlatform() {
    CompareDlgPlatform platform;
    platform.nOutputDevice = 0;
    platform.bTickTimer = false;
    platform.pCounterFrequency = &TestCounterFrequency;
    platform.pCounterNow = &TestCounterNow;
    platform.pStartupFailure = &RecordStartupFailure;
    return platform;
}

// The same, remembering in the given settings.
inline CompareDlgPlatform TestPlatform(zel::app::Settings& settings) {
    CompareDlgPlatform platform = TestPlatform();
    platform.pSettings = &settings;
    return platform;
}

// A settings file of the test's own, so that neither the user's settings
// nor an earlier test's choices carry into it.
struct SettingsFile {
    SettingsFile() : path(QString::fromStdString(dir.file("zel.conf"))) {}
    TempDir dir;
    QString path;
};

// The slots' test tones: each file of slot n is a sine at kToneHz[n - 1].
constexpr std::array<double, 3> kToneHz = {500.0, 1500.0, 3500.0};
constexpr uint32_t kRateHz = 44100;

class DialogHarness {
public:
    explicit DialogHarness(const CompareDlgPlatform& platform = TestPlatform()) {
        StartupFailures().clear();
        TestCounter::now = 1000000000;
        TestCounter::reads = 0;
        dlg = std::make_unique<CCompareDlg>(platform);
        dlg->show();
    }

    // A stereo WAVE file of the tone of the given slot.
    std::string Wave(const std::string& name, int toneSlot, double seconds = 2.0) {
        const std::string path = dir.file(name);
        WriteWave16(path, Tone(toneSlot, seconds, 2), kRateHz, 2);
        return path;
    }
    std::string Ogg(const std::string& name, int toneSlot, int channels, double seconds = 2.0) {
        const std::string path = dir.file(name);
        WriteOgg(path, Tone(toneSlot, seconds, channels), kRateHz, channels);
        return path;
    }
    std::string Mp3(const std::string& name, int toneSlot, double seconds = 2.0) {
        const std::string path = dir.file(name);
        WriteMp3(path, Tone(toneSlot, seconds, 2), kRateHz, 2, 128);
        return path;
    }
    std::string NotAudio(const std::string& name) {
        const std::string path = dir.file(name);
        WriteBytes(path, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
        return path;
    }

    // Loads files into slots 1, 2, ... in order and lets their analyses
    // finish, so that the information lines and matching are settled; false
    // if a file is refused.
    bool LoadSlots(const std::vector<std::string>& paths) {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (!dlg->LoadFile(static_cast<int>(i) + 1, paths[i]))
                return false;
        }
        return WaitForAnalyses();
    }
    bool WaitForAnalyses() {
        constexpr int kDeadlineMs = 60000;
        return QTest::qWaitFor(
            [this] {
                for (int slot = 1; slot <= 3; ++slot) {
                    if (dlg->m_matching.state(slot).phase == zel::matching::MatchRunner::Phase::Analysing)
                        return false;
                }
                return !dlg->m_bMatchUpdatePending;
            },
            kDeadlineMs);
    }
    // Three WAVE files, slot n holding the tone of slot n.
    bool LoadThreeWaves(double seconds = 2.0) {
        return LoadSlots({Wave("one.wav", 1, seconds), Wave("two.wav", 2, seconds),
                          Wave("three.wav", 3, seconds)});
    }

    // One tick, the given time after the previous one ended.
    void Tick(int64_t afterUs = 20000) {
        TestCounter::now += afterUs;
        dlg->OnTick();
    }

    static std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(size_t{frames} * 2);
        BASS_Render(out.data(), frames);
        return out;
    }

    // The amplitude of each slot's tone in the mix (left channel) over 0.1 s,
    // after letting volume ramps settle.
    static std::array<double, 3> Levels() {
        Render(kRateHz / 10);
        const std::vector<float> mix = Render(kRateHz / 10);
        std::array<double, 3> levels{};
        const size_t frames = mix.size() / 2;
        for (size_t s = 0; s < 3; ++s) {
            double re = 0, im = 0;
            for (size_t i = 0; i < frames; ++i) {
                const double phase = 2 * 3.14159265358979 * kToneHz[s] * i / kRateHz;
                re += mix[2 * i] * std::cos(phase);
                im += mix[2 * i] * std::sin(phase);
            }
            levels[s] = 2 * std::sqrt(re * re + im * im) / frames;
        }
        return levels;
    }

    // Which slots' tones are heard: a bit per slot, slot 1 the lowest.
    static int Heard() {
        const std::array<double, 3> levels = Levels();
        int heard = 0;
        for (int s = 0; s < 3; ++s) {
            if (levels[s] > 0.05)
                heard |= 1 << s;
        }
        return heard;
    }

    // Which labels carry a mark (m_bActiveMark or m_bHiddenMark): a bit per
    // slot, slot 1 the lowest.
    int Marks(int CSlotLabel::*mark) const {
        return (dlg->m_label1.*mark ? 1 : 0) | (dlg->m_label2.*mark ? 2 : 0) |
               (dlg->m_label3.*mark ? 4 : 0);
    }

    TempDir dir;
    std::unique_ptr<CCompareDlg> dlg;

private:
    static std::vector<int16_t> Tone(int toneSlot, double seconds, int channels) {
        return Sine(kToneHz[toneSlot - 1], 0.3, kRateHz, static_cast<uint32_t>(seconds * kRateHz),
                    channels);
    }
};

}  // namespace zel::test
