// libebur128 behind a small owner.
#include "matching/LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <limits>

namespace zel::matching {

LoudnessMeter::LoudnessMeter(int channels, uint32_t rateHz)
    : m_state(ebur128_init(static_cast<unsigned>(channels), rateHz, EBUR128_MODE_I)), m_channels(channels) {
    // libebur128 measures a window of this many frames.
    m_profile.partFrames = LoudnessProfile::kPartMs * rateHz / 1000;
    if (m_profile.partFrames == 0) m_ok = false;
    if (m_state && channels == 1 && ebur128_set_channel(m_state, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS) {
        m_ok = false;
    }
}

LoudnessMeter::~LoudnessMeter() {
    if (m_state) ebur128_destroy(&m_state);
}

void LoudnessMeter::add(const float* frames, size_t count) {
    // Fed a part at a time so that the loudness of the last part's length,
    // read as each is complete, is exactly that part's.
    while (count > 0 && ok()) {
        const size_t part = std::min<size_t>(count, m_profile.partFrames - m_partFilled);
        addWithinPart(frames, part);
        frames += part * static_cast<size_t>(m_channels);
        count -= part;
    }
}

void LoudnessMeter::addWithinPart(const float* frames, size_t count) {
    if (ebur128_add_frames_float(m_state, frames, count) != EBUR128_SUCCESS) {
        m_ok = false;
        return;
    }
    m_partFilled += static_cast<uint32_t>(count);
    if (m_partFilled < m_profile.partFrames) return;
    m_partFilled = 0;
    double lufs = 0.0;
    if (ebur128_loudness_window(m_state, LoudnessProfile::kPartMs, &lufs) != EBUR128_SUCCESS) {
        m_ok = false;
        return;
    }
    m_profile.energies.push_back(BlockEnergy(lufs));
}

double LoudnessMeter::integratedLufs() const {
    double lufs = -std::numeric_limits<double>::infinity();
    if (!ok() || ebur128_loudness_global(m_state, &lufs) != EBUR128_SUCCESS) {
        return -std::numeric_limits<double>::infinity();
    }
    return lufs;
}

}  // namespace zel::matching
