// Decoder for MPEG audio layers I-III (MPEG-1, 2 and 2.5) files through libmpg123.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// Reads the file open on fd, from where fd stands, as MPEG audio, decoded to
// float at the file's own rate and channel count, gapless when the file
// carries a LAME/Info tag. The caller keeps fd open while the decoder lives
// and closes it after. Null when the file cannot be read or holds no
// decodable MPEG audio.
std::unique_ptr<Decoder> OpenMpegDecoder(int fd);

}  // namespace zel::playback
