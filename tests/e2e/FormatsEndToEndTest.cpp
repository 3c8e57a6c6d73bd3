// The formats compared most, in the real program on a virtual X display: a
// FLAC, an Ogg Opus and an AAC in MP4, encoded by ffmpeg from recordings
// that share their gaps and length, each with its slot's tone, given on the
// command line with Match on. The test plays and switches to slot 2 and 3,
// and measures from SDL's disk capture that each section is the slot asked
// for, lies on its recording where slot 1's does (the files' own gapless
// data keeps them in step: recordings of different tones give matching
// nothing to align by) and is as loud as slot 1's.
#include "matching/LoudnessMeter.h"
#include "tests/e2e/CaptureAnalysis.h"
#include "tests/e2e/ComparisonSignal.h"
#include "tests/e2e/MatchedSwitches.h"
#include "tests/support/FfmpegEncode.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <iostream>

namespace zel::e2e {
namespace {

constexpr uint32_t kFrames = 12 * kSignalRateHz;
// From a key press to its effect in the capture: the device buffer, the
// click-free ramp and the disk driver's buffering, with room to spare.
constexpr int64_t kKeyLatencyFrames = kSignalRateHz / 4;
constexpr int64_t kSectionFrames = 3 * kSignalRateHz / 2;

struct Format {
    const char* encoder;
    const char* file;
    const char* options;
};

// Opus at its own 48 kHz, which the output resamples to the others' rate.
constexpr Format kFormats[3] = {
    {"flac", "slot1.flac", ""}, {"libopus", "slot2.opus", "-b:a 160k"}, {"aac", "slot3.m4a", "-b:a 192k"}};

double Loudness(const std::vector<float>& samples, int64_t first) {
    matching::LoudnessMeter meter(1, kSignalRateHz);
    meter.add(samples.data() + first, static_cast<size_t>(kSectionFrames));
    return meter.integratedLufs();
}

TEST(FormatsEndToEnd, FlacOpusAndAacSwitchInStepAndMatched) {
    for (const Format& format : kFormats) {
        if (!test::HasFfmpegEncoder(format.encoder)) GTEST_SKIP() << "no " << format.encoder << " encoder";
    }
    test::TempDir dir;
    const std::vector<int64_t> gaps = DistinctGapCentres(kFrames);
    std::vector<float> recordings[3];
    std::string paths[3];
    for (int slot = 1; slot <= 3; ++slot) {
        const Format& format = kFormats[slot - 1];
        const std::vector<int16_t> signal = SlotSignal(slot, kFrames, gaps);
        const std::string wave = dir.file("slot" + std::to_string(slot) + ".wav");
        test::WriteWave16(wave, signal, kSignalRateHz, kSignalChannels);
        paths[slot - 1] = dir.file(format.file);
        ASSERT_TRUE(test::FfmpegEncode(wave, paths[slot - 1], format.encoder, format.options));
        recordings[slot - 1] = RecordingLeft(signal);
    }
    const MatchedSwitches run = PlayMatchedSwitches(ZEL_BINARY, paths, dir.path(), kKeyLatencyFrames, kSectionFrames);
    ASSERT_TRUE(run.auditShown) << "no audit under the slots";
    EXPECT_EQ(run.exitCode, std::optional<int>(0)) << "zel did not end cleanly on Escape";

    const std::vector<float>& samples = run.samples;
    double firstLufs = 0.0;
    int64_t firstOffset = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kFormats[i].encoder);
        const int64_t first = run.sectionFirst[i];
        const int64_t last = first + kSectionFrames;
        ASSERT_LE(last, static_cast<int64_t>(samples.size()));
        const std::vector<float> section(samples.begin() + first, samples.begin() + last);
        const std::vector<HeardSegment> heard = HeardSegments(section);
        ASSERT_FALSE(heard.empty()) << "no slot heard";
        for (const HeardSegment& segment : heard)
            EXPECT_EQ(segment.slot, i + 1);

        const std::optional<Placement> place = PlaceInRecording(samples, first, last, recordings[i], gaps);
        ASSERT_TRUE(place) << "the section does not lie on its recording";
        const double lufs = Loudness(samples, first);
        std::cout << kFormats[i].encoder << ": " << lufs << " LUFS, recording frame 0 at capture frame "
                  << place->offsetFrames << ", correlation " << place->correlation << "\n";
        EXPECT_GT(place->correlation, 0.99);
        if (i == 0) {
            firstLufs = lufs;
            firstOffset = place->offsetFrames;
            continue;
        }
        EXPECT_NEAR(lufs, firstLufs, 0.1);
        EXPECT_EQ(place->offsetFrames, firstOffset);
    }
}

}  // namespace
}  // namespace zel::e2e
