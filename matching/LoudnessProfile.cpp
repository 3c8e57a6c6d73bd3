// Two-stage gating over the blocks of a stretch: an absolute gate at
// -70 LUFS, then a relative one 10 LU below the mean of what passed it.
#include "matching/LoudnessProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zel::matching {

namespace {

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;

// Mean of the energies at or above `gate`; 0 when none is.
double GatedMean(const std::vector<double>& energies, double gate) {
    double sum = 0.0;
    size_t count = 0;
    for (const double energy : energies) {
        if (energy >= gate) {
            sum += energy;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

double BlockLufs(double energy) {
    return energy > 0.0 ? -0.691 + 10.0 * std::log10(energy) : -std::numeric_limits<double>::infinity();
}

double BlockEnergy(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }

double LoudnessProfile::integratedLufs(uint64_t fromFrame, uint64_t toFrame) const {
    if (partFrames == 0) return -std::numeric_limits<double>::infinity();
    const uint64_t first = (fromFrame + partFrames / 2) / partFrames;
    const uint64_t end = std::min<uint64_t>(energies.size(), (toFrame + partFrames / 2) / partFrames);
    std::vector<double> blocks;
    for (uint64_t start = first; start + kPartsPerBlock <= end; start += kPartsPerHop) {
        const auto from = energies.begin() + static_cast<std::ptrdiff_t>(start);
        blocks.push_back(std::accumulate(from, from + kPartsPerBlock, 0.0) / kPartsPerBlock);
    }
    const double absoluteGate = BlockEnergy(kAbsoluteGateLufs);
    const double absolute = GatedMean(blocks, absoluteGate);
    if (absolute <= 0.0) return -std::numeric_limits<double>::infinity();
    const double relativeGate = absolute * std::pow(10.0, kRelativeGateLu / 10.0);
    return BlockLufs(GatedMean(blocks, std::max(relativeGate, absoluteGate)));
}

}  // namespace zel::matching
