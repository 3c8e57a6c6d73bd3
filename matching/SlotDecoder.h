// Opens a file for analysis the way a slot plays it.
#pragma once

#include "analysis/AudioFileInfo.h"
#include "playback/Decoder.h"

#include <cstdint>
#include <memory>

namespace zel::matching {

// The decoder a slot's stream would pull from, resampled to rateHz: MPEG
// audio and WAVE through the file decoders, Ogg Vorbis through the 16-bit PCM
// source that feeds its user stream, so that what is measured is what is
// heard. Null when the record's type is none or the file cannot be opened.
std::unique_ptr<playback::Decoder> OpenSlotDecoder(const CAudioFileInfo& record, uint32_t rateHz);

}  // namespace zel::matching
