// Decoder for FLAC, Ogg Opus, AAC and ALAC in MP4, and WavPack files through
// libavformat and libavcodec.
#pragma once

#include "playback/Decoder.h"

namespace zel::playback {

// Reads the file open on fd as one of those formats, decoded to float at the
// stream's own rate, mono as mono, more than two channels folded to stereo
// (centre and surrounds at -3 dB, LFE dropped, scaled so that the fold cannot
// clip). Gapless where the file says so: Opus pre-skip and an MP4 edit list
// (or, without one, an iTunes gapless tag) are removed, FLAC and WavPack are
// exact. The caller keeps fd open while the
// decoder lives and closes it after. Seeks land on the content frame asked
// for, decoding from a pre-roll where the codec needs one. Null when the
// file is none of these formats or its first frame cannot be decoded.
std::unique_ptr<Decoder> OpenFfmpegDecoder(int fd);

}  // namespace zel::playback
