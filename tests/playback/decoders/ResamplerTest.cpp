// Resampling with libsoxr: timing to the frame, level, tail and chunking.
#include "playback/Resampler.h"
#include "tests/playback/decoders/DecoderTestSupport.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace zel::test {
namespace {

using playback::ResampleTo;

std::unique_ptr<playback::Decoder> Memory(const std::vector<int16_t>& pcm, uint32_t rateHz,
                                          int channels) {
    return std::make_unique<MemoryDecoder>(ToFloat(pcm), rateHz, channels);
}

struct RateCase {
    const char* name;
    uint32_t inHz;
    uint32_t outHz;
    int channels;
};

class Rates : public testing::TestWithParam<RateCase> {};

// A click at 1.000 s of the input comes out at 1.000 s of the output: the
// filter delay is compensated and no leading samples are lost or added.
TEST_P(Rates, ClickKeepsItsTime) {
    const RateCase& c = GetParam();
    auto resampled = ResampleTo(Memory(Click(c.inHz * 3 / 2, c.inHz, c.channels), c.inHz,
                                       c.channels), c.outHz);
    ASSERT_TRUE(resampled);
    EXPECT_EQ(resampled->rateHz(), c.outHz);
    ASSERT_EQ(resampled->channels(), c.channels);
    const auto out = ReadAll(*resampled);
    const double peakFrame = double(PeakIndex(out) / c.channels);
    EXPECT_NEAR(peakFrame, c.outHz, 1.0);
    // The tail is flushed: the output lasts as long as the input.
    EXPECT_NEAR(double(out.size() / c.channels), c.outHz * 1.5, 2.0);
}

TEST_P(Rates, SineKeepsItsLevel) {
    const RateCase& c = GetParam();
    const uint32_t frames = c.inHz / 2;
    auto resampled = ResampleTo(Memory(Sine(c.inHz / 20.0, 0.5, c.inHz, frames, c.channels),
                                       c.inHz, c.channels), c.outHz);
    ASSERT_TRUE(resampled);
    const auto out = ReadAll(*resampled);
    EXPECT_NEAR(Rms(out, out.size() / 4, out.size() * 3 / 4), 0.5 / std::sqrt(2.0), 0.005);
}

INSTANTIATE_TEST_SUITE_P(, Rates,
                         testing::Values(RateCase{"48000__44100__stereo", 48000, 44100, 2},
                                         RateCase{"8000__44100__mono", 8000, 44100, 1},
                                         RateCase{"22050__44100__stereo", 22050, 44100, 2},
                                         RateCase{"44100__48000__mono", 44100, 48000, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// Reads of any length give the same samples as one long read.
TEST(Resampler, OutputDoesNotDependOnReadLengths) {
    const auto pcm = Sine(997, 0.5, 48000, 30000, 2);
    auto whole = ResampleTo(Memory(pcm, 48000, 2), 44100);
    auto pieces = ResampleTo(Memory(pcm, 48000, 2), 44100);
    ASSERT_TRUE(whole && pieces);
    const auto expected = ReadAll(*whole, 100000);

    std::vector<float> got;
    std::vector<float> chunk(2 * 700);
    uint32_t state = 5;
    for (;;) {
        state = state * 1103515245u + 12345u;
        const size_t frames = 1 + (state >> 16) % 700;
        const size_t n = pieces->read(chunk.data(), frames);
        got.insert(got.end(), chunk.begin(), chunk.begin() + 2 * n);
        if (n < frames) break;
    }
    EXPECT_EQ(got, expected);
    float after[4];
    EXPECT_EQ(pieces->read(after, 2), 0u);
}

TEST(Resampler, SameRatePassesTheSourceThroughAndNullIsRefused) {
    auto source = Memory(Sine(440, 0.5, 44100, 100, 1), 44100, 1);
    playback::Decoder* raw = source.get();
    EXPECT_EQ(ResampleTo(std::move(source), 44100).get(), raw);
    EXPECT_FALSE(ResampleTo(nullptr, 44100));
    EXPECT_FALSE(ResampleTo(Memory({}, 48000, 2), 0));
}

TEST(Resampler, EmptySourceEndsAtOnce) {
    auto resampled = ResampleTo(Memory({}, 48000, 2), 44100);
    ASSERT_TRUE(resampled);
    float out[8];
    EXPECT_EQ(resampled->read(out, 4), 0u);
}

// The output ends where an unreadable page begins, so that reading one
// sample past what was asked for faults (libsoxr 0.1.3 does, given the
// caller's buffer): every read stays inside the frames it was given.
TEST(Resampler, ReadsStayInsideTheCallersBuffer) {
    constexpr size_t kFrames = 4096;
    constexpr int kChannels = 2;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = kFrames * kChannels * sizeof(float);
    const size_t mapped = (bytes + page - 1) / page * page + page;
    void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    char* guard = static_cast<char*>(region) + mapped - page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    float* out = reinterpret_cast<float*>(guard - bytes);

    for (const uint32_t rateHz : {8000u, 22050u, 32000u, 48000u, 96000u}) {
        auto resampled = ResampleTo(Memory(Sine(440, 0.5, rateHz, rateHz * 4, kChannels), rateHz, kChannels), 44100);
        ASSERT_TRUE(resampled);
        size_t total = 0;
        for (size_t got; (got = resampled->read(out, kFrames)) > 0;) total += got;
        EXPECT_NEAR(double(total), 44100.0 * 4, 1.0) << rateHz;
    }
    munmap(region, mapped);
}

}  // namespace
}  // namespace zel::test
