// FFT magnitudes: scaling, the peak's bin, silence, and independent objects.
#include "playback/FftMagnitudes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

namespace zel::test {
namespace {

using playback::FftMagnitudes;

std::array<float, FftMagnitudes::kFrames> BinSine(double bin, double amplitude) {
    std::array<float, FftMagnitudes::kFrames> block{};
    const double pi = std::acos(-1.0);
    for (size_t n = 0; n < block.size(); ++n) {
        block[n] = static_cast<float>(amplitude * std::sin(2.0 * pi * bin * n / block.size() + 0.3));
    }
    return block;
}

TEST(FftMagnitudes, SineAtABinCentreGivesItsAmplitudeThere) {
    FftMagnitudes fft;
    for (size_t bin : {1u, 37u, 128u, 255u}) {
        for (double amplitude : {1.0, 0.25}) {
            std::array<float, kSpectrumBins> magnitudes{};
            fft.compute(BinSine(double(bin), amplitude).data(), magnitudes.data());
            EXPECT_NEAR(magnitudes[bin], amplitude, 0.02 * amplitude) << "bin " << bin;
            // The Hann window spreads a bin-centred sine over its two
            // neighbours at half height and nowhere else. Bin 0 is left out:
            // the sine's negative-frequency image leaks there too, so its
            // height depends on the phase.
            if (bin > 1) {
                EXPECT_NEAR(magnitudes[bin - 1], amplitude / 2, 0.01) << "bin " << bin;
            }
            if (bin < 255) {
                EXPECT_NEAR(magnitudes[bin + 1], amplitude / 2, 0.01) << "bin " << bin;
            }
            for (size_t k = 0; k < kSpectrumBins; ++k) {
                if (k + 1 < bin || k > bin + 1) {
                    EXPECT_LT(magnitudes[k], 1e-3) << k;
                }
            }
        }
    }
}

TEST(FftMagnitudes, SilenceGivesZeros) {
    FftMagnitudes fft;
    std::array<float, FftMagnitudes::kFrames> silence{};
    std::array<float, kSpectrumBins> magnitudes;
    magnitudes.fill(7.0f);
    fft.compute(silence.data(), magnitudes.data());
    for (float m : magnitudes) EXPECT_EQ(m, 0.0f);
}

// One object per thread, all on the shared plan, in parallel.
TEST(FftMagnitudes, ObjectsOnSeveralThreadsAgree) {
    const auto block = BinSine(20.5, 0.7);
    std::array<std::array<float, kSpectrumBins>, 4> results{};
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&block, &result] {
            FftMagnitudes fft;
            for (int i = 0; i < 200; ++i) fft.compute(block.data(), result.data());
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
    EXPECT_GT(results[0][20], 0.3f);
}

}  // namespace
}  // namespace zel::test
