// True peak by 4x polyphase interpolation (a Hann-windowed sinc of 49 taps,
// the interpolator BS.1770 describes), computed only where it can matter.
#include "matching/PeakMeter.h"

#include "matching/Extremes.h"
#include "matching/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zel::matching {

namespace {

constexpr int kFactor = 4;
constexpr int kTaps = 49;
// Taps of each in-between phase: the input samples one output depends on.
constexpr size_t kPhaseTaps = 12;
constexpr size_t kHistory = kPhaseTaps - 1;
// Samples interpolated, or skipped, together; whole vectors of them.
constexpr size_t kStretch = 128;

struct Interpolator {
    // phases[p - 1][m] weighs input sample n - (kHistory - m) for the output
    // p quarters of a sample after n - 6. Phase 0 is the input itself, as the
    // windowed sinc is zero at every other whole sample.
    std::array<std::array<float, kPhaseTaps>, kFactor - 1> phases{};
    // The most one output can exceed the largest input of its window by.
    double maxGain = 1.0;
};

const Interpolator& GetInterpolator() {
    static const Interpolator interpolator = [] {
        Interpolator result;
        const double pi = std::acos(-1.0);
        const auto tap = [pi](int j) {
            const double t = (j - (kTaps - 1) / 2) / static_cast<double>(kFactor);
            const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
            return sinc * (0.5 - 0.5 * std::cos(2.0 * pi * j / (kTaps - 1)));
        };
        for (int p = 1; p < kFactor; ++p) {
            double gain = 0.0;
            for (size_t m = 0; m < kPhaseTaps; ++m) {
                const double h = tap(p + kFactor * static_cast<int>(kHistory - m));
                result.phases[p - 1][m] = static_cast<float>(h);
                gain += std::fabs(h);
            }
            result.maxGain = std::max(result.maxGain, gain);
        }
        return result;
    }();
    return interpolator;
}

}  // namespace

PeakMeter::PeakMeter(int channels)
    : m_channels(channels), m_window(kHistory * static_cast<size_t>(channels), 0.0f) {}

void PeakMeter::add(const float* frames, size_t count) {
    const size_t samples = count * static_cast<size_t>(m_channels);
    const float blockPeak = AbsPeak(frames, samples);
    if (blockPeak >= kFullScale) countFullScale(frames, samples);
    m_samplePeak = std::max(m_samplePeak, static_cast<double>(blockPeak));
    m_truePeak = std::max(m_truePeak, m_samplePeak);

    // Most blocks of most files are too quiet to matter as a whole; then
    // only the frames the next block's interpolation starts from are kept.
    const size_t history = kHistory * static_cast<size_t>(m_channels);
    const float windowPeak = std::max(blockPeak, AbsPeak(m_window.data(), history));
    const bool loud = windowPeak * GetInterpolator().maxGain > m_truePeak;
    const size_t kept = loud ? samples : std::min(samples, history);
    m_window.resize(history + kept + kStretch);
    std::copy(frames + samples - kept, frames + samples, m_window.begin() + static_cast<std::ptrdiff_t>(history));
    if (loud) oversample(samples);
    std::copy(m_window.begin() + static_cast<std::ptrdiff_t>(kept),
              m_window.begin() + static_cast<std::ptrdiff_t>(kept + history), m_window.begin());
}

void PeakMeter::countFullScale(const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (std::fabs(samples[i]) >= kFullScale) ++m_fullScale;
    }
}

// Interpolation is the costly part. A stretch too quiet to beat the true
// peak found so far, whatever its phase, is left out. The rest runs over
// interleaved samples: a tap m frames on is m * channels samples on, so
// both channels' outputs come from one loop over the stretch.
void PeakMeter::oversample(size_t samples) {
    const Interpolator& interpolator = GetInterpolator();
    const size_t width = static_cast<size_t>(m_channels);
    std::array<Floats4, kStretch / 4> sums{};
    for (size_t start = 0; start < samples; start += kStretch) {
        const size_t length = std::min(kStretch, samples - start);
        const float* in = m_window.data() + start;
        if (AbsPeak(in, length + kHistory * width) * interpolator.maxGain <= m_truePeak) continue;
        for (const auto& phase : interpolator.phases) {
            sums.fill(Floats4{});
            for (size_t m = 0; m < kPhaseTaps; ++m) {
                const float weight = phase[m];
                const float* taps = in + m * width;
                for (size_t q = 0; q < sums.size(); ++q) sums[q] += weight * Load4(taps + 4 * q);
            }
            float outputs[kStretch];
            std::memcpy(outputs, sums.data(), sizeof outputs);
            const float peak = AbsPeak(outputs, length);
            m_truePeak = std::max(m_truePeak, static_cast<double>(peak));
        }
    }
}

}  // namespace zel::matching
