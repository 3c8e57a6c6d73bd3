// A programme's K-weighted energy, kept in 10 ms parts so that the loudness
// of any stretch can be measured afterwards (ITU-R BS.1770 gating): what
// plays of a file once it is shifted and cut to the common length, with the
// gating blocks laid where the listener's own start, not the file's.
#pragma once

#include <cstdint>
#include <vector>

namespace zel::matching {

struct LoudnessProfile {
    static constexpr uint32_t kPartMs = 10;
    static constexpr uint64_t kPartsPerBlock = 40;  // a gating block: 400 ms
    static constexpr uint64_t kPartsPerHop = 10;    // a new block every 100 ms

    uint32_t partFrames = 0;
    // Each part's mean square, channel-weighted and K-filtered.
    std::vector<double> energies;

    uint64_t blockFrames() const { return kPartsPerBlock * partFrames; }
    // Integrated loudness in LUFS of frames [fromFrame, toFrame), the
    // blocks starting at fromFrame (to the nearest part); -infinity when no
    // block is above the absolute gate or none fits.
    double integratedLufs(uint64_t fromFrame, uint64_t toFrame) const;
};

// Energy and loudness of a block, as BS.1770 converts them.
double BlockLufs(double energy);
double BlockEnergy(double lufs);

}  // namespace zel::matching
