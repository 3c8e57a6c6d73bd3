// Decoder for RIFF WAVE files (every codec libsndfile decodes) through libsndfile.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// Opens path as a RIFF WAVE file with one or two channels, decoded to float
// at its own rate. Null for anything else or when libsndfile refuses it.
std::unique_ptr<Decoder> OpenWaveDecoder(const std::string& path);

}  // namespace zel::playback
