// The three test recordings of the end-to-end run.
#include "tests/e2e/ComparisonSignal.h"

#include "tests/support/Fixtures.h"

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

std::vector<int16_t> SlotSignal(int slot, uint32_t frames) {
    std::vector<int16_t> samples =
        test::Sine(kToneHz[slot - 1], kToneAmplitude, kSignalRateHz, frames, kSignalChannels);
    for (int64_t centre : GapCentres(frames)) {
        const int64_t first = (centre - kGapFrames / 2) * kSignalChannels;
        std::fill_n(samples.begin() + first, kGapFrames * kSignalChannels, int16_t{0});
    }
    return samples;
}

}  // namespace zel::e2e
