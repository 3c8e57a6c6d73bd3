// Decoder over a user stream procedure that delivers 16-bit PCM.
#pragma once

#include "playback/Decoder.h"
#include "playback/output.h"

namespace zel::playback {

// Pulls 16-bit signed little-endian interleaved PCM from proc, called on the
// caller's thread with handle and user passed through. A count shorter than
// asked ends the stream after the whole frames delivered. Null for a rate of
// 0, a channel count other than 1 or 2, or no procedure.
std::unique_ptr<Decoder> MakeUserStreamDecoder(uint32_t rateHz, int channels, STREAMPROC* proc,
                                               HSTREAM handle, uint32_t user);

// Gives the user stream `handle` the procedure its seeks call, with the same
// handle and user value. False when no decoder of that handle lives.
bool SetUserStreamSeekProc(HSTREAM handle, SEEKPROC* proc);

}  // namespace zel::playback
