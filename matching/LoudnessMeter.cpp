// The K-weighted energy summed part by part; the gating is the profile's.
#include "matching/LoudnessMeter.h"

#include <algorithm>

namespace zel::matching {

LoudnessMeter::LoudnessMeter(int channels, uint32_t rateHz) : m_channels(channels), m_filter(rateHz) {
    // Integer division: a rate too low for one frame per part gives 0, which add and the profile
    // both check for.
    m_profile.partFrames = LoudnessProfile::kPartMs * rateHz / 1000;
}

void LoudnessMeter::add(const float* frames, size_t count) {
    // With empty parts the loop below would take 0 frames each round and never end.
    if (m_profile.partFrames == 0) return;
    while (count > 0) {
        // Never crosses a part's end, so a long call is split and a short one leaves the part open
        // for the next.
        const size_t part = std::min<size_t>(count, m_profile.partFrames - m_partFilled);
        m_partSum += m_filter.sumOfSquares(frames, part, m_channels);
        m_partFilled += static_cast<uint32_t>(part);
        frames += part * static_cast<size_t>(m_channels);
        count -= part;
        if (m_partFilled == m_profile.partFrames) {
            m_profile.energies.push_back(m_partSum / m_profile.partFrames);
            m_partFilled = 0;
            m_partSum = 0.0;
        }
    }
}

double LoudnessMeter::integratedLufs() const {
    // The range ends at the last whole part, so frames still gathering in m_partSum are not
    // counted.
    return m_profile.integratedLufs(0, m_profile.energies.size() * m_profile.partFrames);
}

}  // namespace zel::matching
