// The loudness meter and the sample loops under the peak meter and the
// overview, on samples fed directly, against libebur128 and plain loops.
#include "matching/Extremes.h"
#include "matching/KWeighting.h"
#include "matching/LoudnessMeter.h"
#include "matching/PeakMeter.h"
#include "tests/matching/MusicLike.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace zel::test {
namespace {

using Ebur128 = std::unique_ptr<ebur128_state, void (*)(ebur128_state*)>;

Ebur128 Reference(int channels, uint32_t rateHz, int mode) {
    Ebur128 state(ebur128_init(static_cast<unsigned>(channels), rateHz, mode),
                  [](ebur128_state* s) { ebur128_destroy(&s); });
    if (channels == 1) ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
    return state;
}

double ReferenceLufs(const std::vector<float>& samples, int channels, uint32_t rateHz) {
    const Ebur128 reference = Reference(channels, rateHz, EBUR128_MODE_I);
    ebur128_add_frames_float(reference.get(), samples.data(), samples.size() / static_cast<size_t>(channels));
    double lufs = 0.0;
    ebur128_loudness_global(reference.get(), &lufs);
    return lufs;
}

std::vector<float> Floats(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](int16_t s) { return s / 32768.0f; });
    return out;
}

// The standard's own 48 kHz tables.
TEST(KWeighting, At48kHzTheFiltersAreTheStandardsTables) {
    const matching::Biquad pre = matching::PreFilter(48000), rlb = matching::RlbHighPass(48000);
    EXPECT_NEAR(pre.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(pre.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(pre.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(pre.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(pre.a2, 0.73248077421585, 1e-9);
    EXPECT_EQ(rlb.b0, 1.0);
    EXPECT_EQ(rlb.b1, -2.0);
    EXPECT_EQ(rlb.b2, 1.0);
    EXPECT_NEAR(rlb.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(rlb.a2, 0.99007225036621, 1e-9);
}

// Fed in uneven pieces, so that parts are completed across calls.
TEST(LoudnessMeter, AgreesWithLibebur128AtEveryRateMonoAndStereo) {
    for (const uint32_t rate : {32000u, 44100u, 48000u, 96000u}) {
        for (const int channels : {1, 2}) {
            const auto music = Floats(MusicLike(20 * rate, rate, channels, rate + channels));
            const size_t frames = music.size() / static_cast<size_t>(channels);
            matching::LoudnessMeter meter(channels, rate);
            for (size_t at = 0, piece = 1; at < frames; at += piece, piece = piece * 7 % 5003) {
                meter.add(music.data() + at * channels, std::min(piece, frames - at));
            }
            EXPECT_NEAR(meter.integratedLufs(), ReferenceLufs(music, channels, rate), 0.01)
                << rate << " Hz, " << channels << " channels";
        }
    }
}

// Sound, a minute of digital silence for the filters to ring out into,
// sound again: the silence is gated out, and what follows it reads right.
TEST(LoudnessMeter, SilenceBetweenSoundsIsGatedOut) {
    constexpr uint32_t kRate = 44100;
    const auto first = Floats(MusicLike(5 * kRate, kRate, 2, 3)), second = Floats(MusicLike(5 * kRate, kRate, 2, 4));
    std::vector<float> music = first;
    music.resize(music.size() + 2 * 60 * kRate, 0.0f);
    music.insert(music.end(), second.begin(), second.end());
    matching::LoudnessMeter meter(2, kRate);
    meter.add(music.data(), music.size() / 2);
    EXPECT_NEAR(meter.integratedLufs(), ReferenceLufs(music, 2, kRate), 0.01);

    matching::LoudnessMeter silence(2, kRate);
    silence.add(music.data() + 2 * 10 * kRate, 30 * kRate);
    EXPECT_EQ(silence.integratedLufs(), -std::numeric_limits<double>::infinity());
}

// The loudest moment in the last, partial stretch of a block whose length
// fits no vector, mono and stereo.
TEST(PeakMeter, TruePeakAtTheVeryEndAgreesWithLibebur128) {
    constexpr uint32_t kRate = 44100;
    for (const int channels : {1, 2}) {
        auto music = Floats(MusicLike(2 * kRate + 37, kRate, channels, 8));
        const size_t frames = music.size() / static_cast<size_t>(channels);
        for (size_t i = frames - 120; i < frames - 100; ++i) {
            for (int c = 0; c < channels; ++c)
                music[i * channels + c] = (i % 2 ? 0.9f : -0.9f) * (c ? -1.0f : 1.0f);
        }
        matching::PeakMeter peaks(channels);
        peaks.add(music.data(), frames);
        const Ebur128 reference = Reference(channels, kRate, EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(reference.get(), music.data(), frames);
        double expected = 0.0;
        for (int c = 0; c < channels; ++c) {
            double peak = 0.0;
            ebur128_true_peak(reference.get(), static_cast<unsigned>(c), &peak);
            expected = std::max(expected, peak);
        }
        EXPECT_GT(peaks.truePeak(), 1.0) << channels;
        EXPECT_NEAR(20.0 * std::log10(peaks.truePeak()), 20.0 * std::log10(expected), 0.1) << channels;
    }
}

// Fed a few frames at a time, so that nearly every output's taps reach into
// earlier pieces, many of them passed over as too quiet to matter.
TEST(PeakMeter, ReadsTheSameHoweverTheFramesArrive) {
    constexpr uint32_t kRate = 44100;
    for (const int channels : {1, 2}) {
        const auto music = Floats(MusicLike(3 * kRate, kRate, channels, 12));
        const size_t frames = music.size() / static_cast<size_t>(channels);
        matching::PeakMeter whole(channels), pieces(channels);
        whole.add(music.data(), frames);
        for (size_t at = 0, piece = 1; at < frames; at += piece, piece = piece % 61 + 1) {
            pieces.add(music.data() + at * channels, std::min(piece, frames - at));
        }
        EXPECT_EQ(pieces.truePeak(), whole.truePeak()) << channels;
        EXPECT_EQ(pieces.samplePeak(), whole.samplePeak()) << channels;
        EXPECT_GT(whole.truePeak(), whole.samplePeak()) << channels;
    }
}

// Every length a vector and its tail can leave, the extreme at every place.
TEST(Extremes, FindTheExtremeWhereverItLies) {
    for (size_t count = 1; count <= 11; ++count) {
        for (size_t at = 0; at < count; ++at) {
            std::vector<float> samples(count, 0.25f);
            samples[at] = -0.75f;
            EXPECT_EQ(matching::AbsPeak(samples.data(), count), 0.75f) << count << " " << at;
            const matching::SampleRange low = matching::Widened({0.25f, 0.25f}, samples.data(), count);
            EXPECT_EQ(low.min, -0.75f) << count << " " << at;
            EXPECT_EQ(low.max, 0.25f) << count << " " << at;
            samples[at] = 0.5f;
            EXPECT_EQ(matching::Widened({0.25f, 0.25f}, samples.data(), count).max, 0.5f) << count << " " << at;
        }
    }
    EXPECT_EQ(matching::AbsPeak(nullptr, 0), 0.0f);
}

}  // namespace
}  // namespace zel::test
