// Average power spectrum of spaced blocks, and its upper edge.
#include "matching/BandLimit.h"

#include <algorithm>
#include <cmath>

namespace zel::matching {

namespace {

constexpr size_t kBlockFrames = playback::FftMagnitudes::kFrames;

}  // namespace

BandLimitEstimator::BandLimitEstimator(uint32_t rateHz) : m_rateHz(rateHz) {
    m_block.reserve(kBlockFrames);
}

// m_block and m_skip carry over between calls, so a block or a gap may span several of them.
void BandLimitEstimator::add(const float* frames, size_t count, int channels) {
    const size_t width = static_cast<size_t>(channels);
    for (size_t i = 0; i < count;) {
        if (m_skip > 0) {
            const size_t passed = std::min(m_skip, count - i);
            m_skip -= passed;
            i += passed;
            continue;
        }
        float sum = 0.0f;
        for (size_t c = 0; c < width; ++c) sum += frames[i * width + c];
        // Channels are averaged to mono before the transform, so content in opposite phase
        // cancels.
        m_block.push_back(sum / static_cast<float>(width));
        ++i;
        if (m_block.size() == kBlockFrames) {
            std::array<float, kSpectrumBins> magnitudes{};
            m_fft.compute(m_block.data(), magnitudes.data());
            // The powers are summed and never divided by the block count, since bandLimitHz
            // compares bins only with each other.
            for (size_t k = 0; k < kSpectrumBins; ++k) m_power[k] += double{magnitudes[k]} * magnitudes[k];
            m_block.clear();
            // The stride runs from block start to block start, so only the rest of it is skipped.
            m_skip = kStrideFrames - kBlockFrames;
        }
    }
}

double BandLimitEstimator::bandLimitHz() const {
    // Bin 0 holds DC, which says nothing about bandwidth.
    const double loudest = *std::max_element(m_power.begin() + 1, m_power.end());
    // Also taken when no block has been filled yet, as the sums are then still 0.
    if (loudest <= 0.0) return 0.0;
    // These are powers, so 60 dB down is a factor of 10^-6.
    const double floor = loudest * std::pow(10.0, -kRangeDb / 10.0);
    // Searching from the top down means a quiet gap below the edge does not end the search early.
    size_t top = kSpectrumBins - 1;
    while (top > 1 && m_power[top] < floor) --top;
    return static_cast<double>(top) * m_rateHz / static_cast<double>(kBlockFrames);
}

}  // namespace zel::matching
