// libebur128 behind a small owner.
#include "matching/LoudnessMeter.h"

#include <ebur128.h>

#include <limits>

namespace zel::matching {

LoudnessMeter::LoudnessMeter(int channels, uint32_t rateHz)
    : m_state(ebur128_init(static_cast<unsigned>(channels), rateHz, EBUR128_MODE_I)) {
    if (m_state && channels == 1 && ebur128_set_channel(m_state, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS) {
        m_ok = false;
    }
}

LoudnessMeter::~LoudnessMeter() {
    if (m_state) ebur128_destroy(&m_state);
}

void LoudnessMeter::add(const float* frames, size_t count) {
    if (!ok()) return;
    if (ebur128_add_frames_float(m_state, frames, count) != EBUR128_SUCCESS) m_ok = false;
}

double LoudnessMeter::integratedLufs() const {
    double lufs = -std::numeric_limits<double>::infinity();
    if (!ok() || ebur128_loudness_global(m_state, &lufs) != EBUR128_SUCCESS) {
        return -std::numeric_limits<double>::infinity();
    }
    return lufs;
}

}  // namespace zel::matching
