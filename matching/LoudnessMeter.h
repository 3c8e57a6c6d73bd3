// Integrated loudness (ITU-R BS.1770 / EBU R128) of interleaved frames, kept
// as a profile of K-weighted energy that any stretch can be measured from.
#pragma once

#include "matching/KWeighting.h"
#include "matching/LoudnessProfile.h"

#include <cstddef>
#include <cstdint>

namespace zel::matching {

class LoudnessMeter {
public:
    // A mono file is played on both channels, so it is measured as a dual
    // mono programme: its channel counts twice, as two equal speakers would.
    LoudnessMeter(int channels, uint32_t rateHz);

    // Interleaved frames, channels (1 or 2) samples each.
    void add(const float* frames, size_t count);

    // LUFS over every whole part added; -infinity when everything is below
    // the absolute gate (silence) or nothing could be measured.
    double integratedLufs() const;

    // The energy of every whole part added, for measuring a stretch of it.
    const LoudnessProfile& profile() const { return m_profile; }

private:
    int m_channels;
    KWeighting m_filter;
    LoudnessProfile m_profile;
    uint32_t m_partFilled = 0;  // frames of the part being added
    double m_partSum = 0.0;     // their squared K-weighted samples
};

}  // namespace zel::matching
