// What one analysis pass measures: loudness, peaks, clipping, silence,
// length, overview and band limit, from real files.
#include "tests/matching/MatchTestSupport.h"

#include <ebur128.h>

#include <memory>

namespace zel::test {
namespace {

// Writes signals with known properties to files, runs the analysis on them and compares the
// results with values worked out from the samples or with libebur128 fed directly. Each test has
// its own TempDir, so none depends on another's files. Samples are interleaved, so a frame index
// is doubled to reach a stereo sample. Peaks are compared in decibels, which Dbfs makes from
// linear amplitudes.
constexpr uint32_t kRate = 44100;

// 0.5 gives -6.02 and full scale, 1.0, gives 0; an input of 0 gives minus infinity.
double Dbfs(double linear) { return 20.0 * std::log10(linear); }

// libebur128 fed the file's samples directly, without our decoders.
double ReferenceLufs(const std::vector<int16_t>& samples, int channels, int mode = EBUR128_MODE_I) {
    // ebur128_destroy wants the address of the pointer, so the deleter passes that of its own
    // copy.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(channels), kRate, mode), [](ebur128_state* s) { ebur128_destroy(&s); });
    if (channels == 1) ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_short(state.get(), samples.data(), samples.size() / channels);
    double lufs = 0.0;
    ebur128_loudness_global(state.get(), &lufs);
    return lufs;
}

TEST(Loudness, ReadsTheTech3341SinesAndAgreesWithLibebur128) {
    const TempDir dir;
    for (const double dbfs : {-23.0, -33.0}) {
        // The level is the sine's crest: -23 dBFS is an amplitude of about 0.0708. Its mean power
        // lies 3 dB lower, and the two equal channels add those 3 dB back, so the reading in LUFS
        // equals the level.
        const auto sine = Sine(1000.0, std::pow(10.0, dbfs / 20.0), kRate, 20 * kRate, 2);
        WriteWave16(dir.file("sine.wav"), sine, kRate, 2);
        EXPECT_NEAR(Analysed(dir.file("sine.wav")).loudnessLufs, dbfs, 0.1) << dbfs;
    }
    const auto music = MusicLike(30 * kRate, kRate, 2, 7);
    WriteWave16(dir.file("music.wav"), music, kRate, 2);
    EXPECT_NEAR(Analysed(dir.file("music.wav")).loudnessLufs, ReferenceLufs(music, 2), 0.1);
}

// A stretch of the file reads as libebur128 reads those frames alone, the
// gating blocks laid from the stretch's start, not the file's.
TEST(Loudness, AStretchReadsAsLibebur128ReadsItAlone) {
    const TempDir dir;
    const auto music = MusicLike(30 * kRate, kRate, 2, 7);
    WriteWave16(dir.file("music.wav"), music, kRate, 2);
    const auto a = Analysed(dir.file("music.wav"));
    struct Stretch {
        uint64_t from, to;
    };
    // The second stretch runs from 0.37 to 18.01 seconds, so its blocks do not fall on the 100 ms
    // steps counted from the file's start. The third, one second, holds just seven 400 ms blocks.
    for (const Stretch stretch : {Stretch{0, 30 * kRate}, Stretch{441 * 37, 441 * 1801}, Stretch{kRate, 2 * kRate}}) {
        const std::vector<int16_t> alone(music.begin() + static_cast<std::ptrdiff_t>(2 * stretch.from),
                                         music.begin() + static_cast<std::ptrdiff_t>(2 * stretch.to));
        EXPECT_NEAR(a.loudnessProfile.integratedLufs(stretch.from, stretch.to), ReferenceLufs(alone, 2), 0.001)
            << stretch.from << ".." << stretch.to;
    }
    EXPECT_NEAR(a.loudnessProfile.integratedLufs(0, a.frames), a.loudnessLufs, 0.001);
    // One part short of a full block, the stretch holds no gating block, so there is no finite
    // loudness to give.
    EXPECT_FALSE(std::isfinite(a.loudnessProfile.integratedLufs(kRate, kRate + a.loudnessProfile.blockFrames() - a.loudnessProfile.partFrames)));
}

TEST(Loudness, MeasuresAMonoFileAsItIsPlayedOnBothChannels) {
    const TempDir dir;
    const auto mono = MusicLike(20 * kRate, kRate, 1, 3);
    std::vector<int16_t> stereo;
    for (int16_t s : mono) stereo.insert(stereo.end(), {s, s});
    WriteWave16(dir.file("mono.wav"), mono, kRate, 1);
    WriteWave16(dir.file("stereo.wav"), stereo, kRate, 2);
    const auto a = Analysed(dir.file("mono.wav")), b = Analysed(dir.file("stereo.wav"));
    EXPECT_EQ(a.channels, 1);
    EXPECT_NEAR(a.loudnessLufs, b.loudnessLufs, 0.01);
}

TEST(Loudness, SilenceIsBelowTheGate) {
    const TempDir dir;
    WriteWave16(dir.file("silence.wav"), std::vector<int16_t>(2 * 5 * kRate, 0), kRate, 2);
    const auto a = Analysed(dir.file("silence.wav"));
    EXPECT_TRUE(a.silent());
    EXPECT_EQ(a.leadingSilenceFrames, a.frames);
    EXPECT_EQ(a.bandLimitHz, 0.0);
}

TEST(Peaks, SamplePeakTruePeakAndFullScaleSamples) {
    const TempDir dir;
    // A quarter of the rate, at 45 degrees: every sample lands at 0.707 of
    // the wave's crest, which lies between samples.
    std::vector<int16_t> quarter;
    for (uint32_t i = 0; i < kRate; ++i) {
        // The phase advances a quarter turn per frame from 45 degrees, so the samples go 11585,
        // 11585, -11585, -11585 and never touch the crest of 16384.
        const auto s = static_cast<int16_t>(std::lround(16384.0 * std::sin(std::acos(-1.0) * (i / 2.0 + 0.25))));
        quarter.insert(quarter.end(), {s, s});
    }
    WriteWave16(dir.file("quarter.wav"), quarter, kRate, 2);
    const auto a = Analysed(dir.file("quarter.wav"));
    // 0.5 * 0.707 is 0.354, or -9.03 dBFS, 3 dB under the crest's -6.02.
    EXPECT_NEAR(Dbfs(a.samplePeak), Dbfs(0.5 * std::sqrt(0.5)), 0.01);
    // The 49-tap interpolator (libebur128's too) reads 0.1 dB high here.
    EXPECT_NEAR(Dbfs(a.truePeak), Dbfs(0.5), 0.15);
    EXPECT_GT(Dbfs(a.truePeak), Dbfs(0.5));
    EXPECT_EQ(a.fullScaleSamples, 0u);

    auto music = MusicLike(20 * kRate, kRate, 2, 11);
    // Interleaved samples 1000 to 1009 are frames 500 to 504 in both channels, so the expected 10
    // counts samples, not frames.
    for (size_t i = 1000; i < 1010; ++i) music[i] = i % 2 ? 32767 : -32768;
    WriteWave16(dir.file("clipped.wav"), music, kRate, 2);
    const auto clipped = Analysed(dir.file("clipped.wav"));
    EXPECT_EQ(clipped.fullScaleSamples, 10u);
    EXPECT_NEAR(Dbfs(clipped.samplePeak), 0.0, 0.01);
}

TEST(Peaks, TruePeakAgreesWithLibebur128) {
    const TempDir dir;
    const auto music = MusicLike(20 * kRate, kRate, 2, 5);
    WriteWave16(dir.file("music.wav"), music, kRate, 2);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(2, kRate, EBUR128_MODE_TRUE_PEAK), [](ebur128_state* s) { ebur128_destroy(&s); });
    ebur128_add_frames_short(state.get(), music.data(), music.size() / 2);
    double left = 0.0, right = 0.0;
    ebur128_true_peak(state.get(), 0, &left);
    ebur128_true_peak(state.get(), 1, &right);
    EXPECT_NEAR(Dbfs(Analysed(dir.file("music.wav")).truePeak), Dbfs(std::max(left, right)), 0.1);
}

TEST(Analysis, LengthLeadingSilenceOverviewAndOpening) {
    const TempDir dir;
    const auto music = Delayed(MusicLike(30 * kRate, kRate, 2, 2), 2, 12345);
    WriteWave16(dir.file("music.wav"), music, kRate, 2);
    const auto a = Analysed(dir.file("music.wav"));
    EXPECT_EQ(a.frames, music.size() / 2);
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.leadingSilenceFrames, 12345u);
    // Rounded up, so a last piece of fewer than 256 frames still gets an entry: 257 frames make
    // two.
    ASSERT_EQ(a.overview.size(), (a.frames + 255) / 256);
    int16_t low = 0, high = 0;
    for (size_t i = 0; i < 2 * 256; ++i) {
        // Entry 100 covers frames 25600 to 25855, past the 12345 silent ones, and takes both
        // channels together.
        low = std::min(low, music[2 * 256 * 100 + i]);
        high = std::max(high, music[2 * 256 * 100 + i]);
    }
    EXPECT_FLOAT_EQ(a.overview[100].min, low / 32768.0f);
    EXPECT_FLOAT_EQ(a.overview[100].max, high / 32768.0f);
    // One value per frame, not per sample: 20 seconds are 882000 values from a stereo file.
    EXPECT_EQ(a.opening.size(), 20u * kRate);
}

TEST(Analysis, AFileCutShortIsAnalysedAsFarAsItDecodes) {
    const TempDir dir;
    WriteWave16(dir.file("whole.wav"), MusicLike(20 * kRate, kRate, 2, 4), kRate, 2);
    auto bytes = ReadBytes(dir.file("whole.wav"));
    // The header is kept and still states 20 seconds of data, so the decoder runs out halfway.
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir.file("cut.wav"), bytes);
    const auto a = Analysed(dir.file("cut.wav"));
    EXPECT_FALSE(a.complete);
    EXPECT_NEAR(static_cast<double>(a.frames), 10.0 * kRate, 0.01 * kRate);
}

TEST(Analysis, AnEncodersLowPassShowsAsALowerBandLimit) {
    const TempDir dir;
    std::vector<int16_t> noise(2 * 10 * kRate);
    uint32_t state = 9;
    for (auto& s : noise) {
        state = state * 1664525u + 1013904223u;
        // The top 16 bits are used because the low bits of such a generator repeat quickly.
        // 0..65535 becomes -32768..32767, then -4096..4095 after the division, which leaves the
        // encoder headroom.
        s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 8;
    }
    WriteWave16(dir.file("noise.wav"), noise, kRate, 2);
    WriteMp3(dir.file("noise.mp3"), noise, kRate, 2, 128);
    const double wave = Analysed(dir.file("noise.wav")).bandLimitHz;
    const double mp3 = Analysed(dir.file("noise.mp3")).bandLimitHz;
    EXPECT_GT(wave, 21000.0);
    EXPECT_GT(mp3, 14000.0);
    EXPECT_LT(mp3, 18000.0);
}

TEST(Analysis, CancelledOrUndecodableGivesNothing) {
    const TempDir dir;
    WriteWave16(dir.file("music.wav"), MusicLike(5 * kRate, kRate, 2, 1), kRate, 2);
    const std::atomic<bool> cancel{true};
    matching::AnalysisControl control;
    // control holds only a pointer, so the flag must outlive the call; set beforehand, it stops
    // the analysis before a result.
    control.cancel = &cancel;
    EXPECT_FALSE(matching::AnalyzeFile(Probed(dir.file("music.wav")), kRate, control));
    WriteBytes(dir.file("empty.mp3"), {});
    EXPECT_FALSE(matching::AnalyzeFile(Probed(dir.file("empty.mp3")), kRate));
}

}  // namespace
}  // namespace zel::test
