// Lookup of the name shown for a WAVE format tag.
#pragma once

#include <cstdint>

namespace zel {

// The table's name for the format tag (held as m_nMode), compared as a whole
// 32-bit number; "Unknown Wave Format" for a tag the table lacks.
const char* WaveFormatName(int32_t tag);

}  // namespace zel
