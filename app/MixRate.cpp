/*
 * Settles on one rate in a single pass that ends at the first mismatch: {44100, 0, 44100} gives
 * 44100, {44100, 48000, 0} usualRateHz.
 */
#include "app/MixRate.h"

namespace zel::app {

uint32_t MixRateFor(const std::array<uint32_t, 3>& rates, bool follow, uint32_t usualRateHz) {
    if (!follow)
        return usualRateHz;
    uint32_t shared = 0;
    for (const uint32_t rate : rates) {
        if (rate == 0)
            continue;
        if (shared != 0 && rate != shared)
            return usualRateHz;
        shared = rate;
    }
    return shared != 0 ? shared : usualRateHz;
}

}  // namespace zel::app
