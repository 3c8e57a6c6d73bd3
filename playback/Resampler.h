// Sample-rate conversion of a Decoder's output with libsoxr.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// Wraps source so that it reads at rateHz (high quality, same channels).
// Returns source itself when it already runs at rateHz; null for a null
// source, a rate of 0, or when libsoxr cannot be set up.
std::unique_ptr<Decoder> ResampleTo(std::unique_ptr<Decoder> source, uint32_t rateHz);

}  // namespace zel::playback
