// Chooses the decoder for a file stream by the file's content.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// A RIFF WAVE file ("RIFF", four bytes, "WAVE") goes to libsndfile; anything
// else is tried as one of the formats read through FFmpeg (FLAC, Ogg Opus,
// AAC or ALAC in MP4, WavPack), and then as MPEG audio. Null for anything
// but a regular file (a FIFO or a device is refused without waiting on it),
// or when the chosen decoder refuses the file.
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& path);

}  // namespace zel::playback
