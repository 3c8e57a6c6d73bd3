// Matching in the real program on a virtual X display: a WAVE, a quieter MP3
// without its LAME tag (so its decoder delay stays in) and an Ogg Vorbis file
// two seconds longer, all of one steady noise, given on the command line.
// Once the audit shows, the test plays and switches to slot 2 and 3 and
// measures from SDL's disk capture that each section after a switch is as
// loud as the first and lies on the source where the first one does.
#include "matching/LoudnessMeter.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/MatchedSwitches.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>

namespace zel::e2e {
namespace {

constexpr uint32_t kFrames = 12 * kSignalRateHz;
constexpr uint32_t kLongerFrames = kFrames + 2 * kSignalRateHz;
// From a key press to its effect in the capture: the device buffer, the
// click-free ramp and the disk driver's buffering, with room to spare.
constexpr int64_t kKeyLatencyFrames = kSignalRateHz / 4;
constexpr int64_t kSectionFrames = 3 * kSignalRateHz / 2;
// How far a section may lie from where its key press puts it: wider than
// the MP3's decoder delay that matching takes out.
constexpr int64_t kSearchFrames = 3000;
constexpr int64_t kWindowFrames = 16384;

// Steady white noise, the same on both channels, at the given amplitude.
std::vector<int16_t> Noise(uint32_t frames, double amplitude) {
    std::mt19937 random(12);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<int16_t> samples(size_t{frames} * kSignalChannels);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(std::lround(uniform(random) * 32767.0));
        samples[2 * i] = samples[2 * i + 1] = value;
    }
    return samples;
}

double LoudnessOf(const std::vector<float>& samples, int64_t first, int64_t frames) {
    matching::LoudnessMeter meter(1, kSignalRateHz);
    meter.add(samples.data() + first, static_cast<size_t>(frames));
    return meter.integratedLufs();
}

// The capture frame of the source's frame 0 for the stretch at first: the
// lag, around the guess, where the stretch correlates best with the source.
Placement Place(const std::vector<float>& capture, int64_t first, const std::vector<float>& source,
                int64_t guess) {
    Placement best{0, -1.0};
    const float* stretch = capture.data() + first;
    double stretchPower = 0.0;
    for (int64_t i = 0; i < kWindowFrames; ++i)
        stretchPower += double{stretch[i]} * stretch[i];
    for (int64_t offset = guess - kSearchFrames; offset <= guess + kSearchFrames; ++offset) {
        const int64_t from = first - offset;
        if (from < 0 || from + kWindowFrames > static_cast<int64_t>(source.size()))
            continue;
        double product = 0.0, sourcePower = 0.0;
        for (int64_t i = 0; i < kWindowFrames; ++i) {
            product += double{stretch[i]} * source[from + i];
            sourcePower += double{source[from + i]} * source[from + i];
        }
        const double correlation = product / std::sqrt(stretchPower * sourcePower);
        if (correlation > best.correlation)
            best = {offset, correlation};
    }
    return best;
}

TEST(MatchEndToEnd, SwitchingIsLevelMatchedAndAlignedToTheFrame) {
    test::TempDir dir;
    const std::vector<int16_t> longer = Noise(kLongerFrames, 0.25);
    const std::vector<int16_t> noise(longer.begin(), longer.begin() + size_t{kFrames} * kSignalChannels);
    std::vector<int16_t> quieter = noise;
    for (int16_t& s : quieter)
        s = static_cast<int16_t>(s / 2);
    const std::string paths[3] = {dir.file("original.wav"), dir.file("quieter.mp3"), dir.file("longer.ogg")};
    test::WriteWave16(paths[0], noise, kSignalRateHz, kSignalChannels);
    test::WriteMp3(paths[1], quieter, kSignalRateHz, kSignalChannels, 192, false);
    test::WriteOgg(paths[2], longer, kSignalRateHz, kSignalChannels, 0.6f);
    const MatchedSwitches run = PlayMatchedSwitches(ZEL_BINARY, paths, dir.path(), kKeyLatencyFrames,
                                                    kSectionFrames);
    ASSERT_TRUE(run.auditShown) << "no audit under the slots";
    EXPECT_EQ(run.exitCode, std::optional<int>(0)) << "zel did not end cleanly on Escape";

    const std::vector<float>& samples = run.samples;
    const std::vector<float> source = RecordingLeft(noise);
    const int64_t start = FirstSoundFrame(samples);
    ASSERT_GE(start, 0) << "nothing was heard";
    double firstLufs = 0.0;
    Placement firstPlace{};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const int64_t first = run.sectionFirst[i];
        ASSERT_LE(first + kSectionFrames, static_cast<int64_t>(samples.size()));
        const double lufs = LoudnessOf(samples, first, kSectionFrames);
        const Placement place = Place(samples, first, source, start);
        std::cout << "slot " << i + 1 << ": " << lufs << " LUFS, source frame 0 at capture frame "
                  << place.offsetFrames << ", correlation " << place.correlation << "\n";
        EXPECT_GT(place.correlation, 0.8);
        if (i == 0) {
            firstLufs = lufs;
            firstPlace = place;
            continue;
        }
        EXPECT_NEAR(lufs, firstLufs, 0.1);
        EXPECT_EQ(place.offsetFrames, firstPlace.offsetFrames);
    }
}

}  // namespace
}  // namespace zel::e2e
