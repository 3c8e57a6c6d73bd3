// Integrated loudness (ITU-R BS.1770 / EBU R128) with libebur128.
#pragma once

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

private:
    ebur128_state* m_state = nullptr;
    bool m_ok = true;
};

}  // namespace zel::matching
