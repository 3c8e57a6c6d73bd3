// Chooses the decoder for a file stream by the file's content.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// Whether path names a regular file, found out without opening it. A FIFO
// would block the thread that opens it (the window's, in a stream rebuild)
// until something writes to it, and a device may never end.
bool IsRegularFile(const std::string& path);

// A RIFF WAVE file ("RIFF", four bytes, "WAVE") goes to libsndfile; anything
// else is tried as MPEG audio. Null for anything but a regular file, or when
// the chosen decoder refuses the file.
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& path);

}  // namespace zel::playback
