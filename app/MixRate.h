// The rate the output mixes at for the files loaded: their own when they all
// share one, so that none is resampled, and the usual rate otherwise.
#pragma once

#include <array>
#include <cstdint>

namespace zel::app {

// rates: each slot's sample rate, 0 for an empty slot. With follow off, or
// no file loaded, or rates that differ, the result is usualRateHz.
uint32_t MixRateFor(const std::array<uint32_t, 3>& rates, bool follow, uint32_t usualRateHz);

}  // namespace zel::app
