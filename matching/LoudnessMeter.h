// Integrated loudness (ITU-R BS.1770 / EBU R128) with libebur128.
#pragma once

#include "matching/LoudnessProfile.h"

#include <ebur128.h>

#include <cstddef>
#include <cstdint>

namespace zel::matching {

class LoudnessMeter {
public:
    // A mono file is played on both channels, so it is measured as a dual
    // mono programme: its channel counts twice, as two equal speakers would.
    LoudnessMeter(int channels, uint32_t rateHz);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False once libebur128 could not be set up or refused frames.
    bool ok() const { return m_state != nullptr && m_ok; }

    // Interleaved frames, channels() samples each.
    void add(const float* frames, size_t count);

    // LUFS; -infinity when everything is below the absolute gate (silence)
    // or nothing could be measured.
    double integratedLufs() const;

    // The energy of every whole part added, for measuring a stretch of it.
    const LoudnessProfile& profile() const { return m_profile; }

private:
    void addWithinPart(const float* frames, size_t count);

    ebur128_state* m_state = nullptr;
    bool m_ok = true;
    int m_channels;
    LoudnessProfile m_profile;
    uint32_t m_partFilled = 0;  // frames of the part being added
};

}  // namespace zel::matching
