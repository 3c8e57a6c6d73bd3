// True peak by 4x polyphase interpolation (a Hann-windowed sinc of 49 taps,
// the interpolator BS.1770 describes), computed only where it can matter.
#include "matching/PeakMeter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zel::matching {

namespace {

constexpr int kFactor = 4;
constexpr int kTaps = 49;
// Taps of each in-between phase: the input samples one output depends on.
constexpr size_t kPhaseTaps = 12;
constexpr size_t kHistory = kPhaseTaps - 1;
// Outputs interpolated, or skipped, together.
constexpr size_t kStretch = 64;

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
    : m_channels(channels), m_windows(static_cast<size_t>(channels), std::vector<float>(kHistory, 0.0f)) {}

void PeakMeter::add(const float* frames, size_t count) {
    for (int channel = 0; channel < m_channels; ++channel) addChannel(frames, count, channel);
}

void PeakMeter::addChannel(const float* frames, size_t count, int channel) {
    std::vector<float>& window = m_windows[static_cast<size_t>(channel)];
    window.resize(kHistory + count);
    float blockPeak = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float sample = frames[i * static_cast<size_t>(m_channels) + static_cast<size_t>(channel)];
        const float magnitude = std::fabs(sample);
        window[kHistory + i] = sample;
        blockPeak = std::max(blockPeak, magnitude);
        if (magnitude >= kFullScale) ++m_fullScale;
    }
    m_samplePeak = std::max(m_samplePeak, static_cast<double>(blockPeak));
    m_truePeak = std::max(m_truePeak, m_samplePeak);
    oversample(window, count);
    std::copy(window.end() - kHistory, window.end(), window.begin());
    window.resize(kHistory);
}

// Interpolation is the costly part. A stretch too quiet to beat the true
// peak found so far, whatever its phase, is left out; the rest runs as
// element-wise products over the stretch, which the compiler vectorises.
void PeakMeter::oversample(const std::vector<float>& window, size_t count) {
    const Interpolator& interpolator = GetInterpolator();
    std::array<float, kStretch> sums{};
    for (size_t start = 0; start < count; start += kStretch) {
        const size_t length = std::min(kStretch, count - start);
        const float* in = window.data() + start;
        float inputPeak = 0.0f;
        for (size_t i = 0; i < length + kHistory; ++i) inputPeak = std::max(inputPeak, std::fabs(in[i]));
        if (inputPeak * interpolator.maxGain <= m_truePeak) continue;
        float peak = 0.0f;
        for (const auto& phase : interpolator.phases) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (size_t m = 0; m < kPhaseTaps; ++m) {
                const float weight = phase[m];
                for (size_t i = 0; i < length; ++i) sums[i] += weight * in[i + m];
            }
            for (size_t i = 0; i < length; ++i) peak = std::max(peak, std::fabs(sums[i]));
        }
        m_truePeak = std::max(m_truePeak, static_cast<double>(peak));
    }
}

}  // namespace zel::matching
