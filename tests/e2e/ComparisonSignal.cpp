// The three test recordings of the end-to-end run.
#include "tests/e2e/ComparisonSignal.h"

#include "tests/support/Fixtures.h"

#include <stdexcept>

namespace zel::e2e {

std::vector<int64_t> GapCentres(uint32_t frames) {
    constexpr int64_t kStepFrames = kSignalRateHz / 5;     // 200 ms
    constexpr int64_t kJitterFrames = kSignalRateHz / 100;  // 10 ms
    std::vector<int64_t> centres;
    for (int64_t k = 1;; ++k) {
        const int64_t centre = k * kStepFrames + ((k * k) % 13 - 6) * kJitterFrames;
        if (centre + kGapFrames >= frames) break;
        centres.push_back(centre);
    }
    return centres;
}

std::vector<int64_t> DistinctGapCentres(uint32_t frames) {
    // Spacings of 100 + 8 v ms, v < 17: the steps of +1, then +2, ... (mod 17)
    // through v make every pair of successive spacings a pair that occurs
    // once, and 8 ms apart they stay told apart when the gaps are found to
    // a few ms.
    constexpr int kValues = 17;
    constexpr int64_t kShortestFrames = kSignalRateHz / 10;
    constexpr int64_t kSpacingStepFrames = kSignalRateHz * 8 / 1000;
    std::vector<int64_t> centres;
    int64_t centre = 0;
    int value = 0;
    for (int step = 1; step < kValues; ++step) {
        for (int i = 0; i < kValues; ++i) {
            value = (value + step) % kValues;
            centre += kShortestFrames + value * kSpacingStepFrames;
            if (centre + kGapFrames >= frames) return centres;
            centres.push_back(centre);
        }
    }
    throw std::invalid_argument("a recording too long for distinct gaps");
}

std::vector<int16_t> SlotSignal(int slot, uint32_t frames) {
    return SlotSignal(slot, frames, GapCentres(frames));
}

std::vector<int16_t> SlotSignal(int slot, uint32_t frames, const std::vector<int64_t>& gapCentres) {
    std::vector<int16_t> samples =
        test::Sine(kToneHz[slot - 1], kToneAmplitude, kSignalRateHz, frames, kSignalChannels);
    for (int64_t centre : gapCentres) {
        const int64_t first = (centre - kGapFrames / 2) * kSignalChannels;
        std::fill_n(samples.begin() + first, kGapFrames * kSignalChannels, int16_t{0});
    }
    return samples;
}

std::vector<float> RecordingLeft(const std::vector<int16_t>& interleaved) {
    std::vector<float> left(interleaved.size() / kSignalChannels);
    for (size_t i = 0; i < left.size(); ++i) left[i] = interleaved[i * kSignalChannels] / 32768.0f;
    return left;
}

}  // namespace zel::e2e
