// Decoder for RIFF WAVE files (every codec libsndfile decodes) through libsndfile.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// Reads the file open on fd, from where fd stands, as a RIFF WAVE file with
// one or two channels, decoded to float at its own rate. The caller keeps fd
// open while the decoder lives and closes it after. Null for anything else
// or when libsndfile refuses it.
std::unique_ptr<Decoder> OpenWaveDecoder(int fd);

}  // namespace zel::playback
