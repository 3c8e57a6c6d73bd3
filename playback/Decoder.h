// What the mixing engine pulls PCM from: a file decoder, a user stream, or a
// resampler wrapped around either. Decoders run on the decoding thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::playback {

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual uint32_t rateHz() const = 0;
    virtual int channels() const = 0;  // 1 or 2

    // Writes up to `frames` frames of interleaved float samples (channels()
    // per frame, full scale ±1.0) and returns how many it wrote. Fewer than
    // asked only at the end of the stream; 0 once it has ended.
    virtual size_t read(float* out, size_t frames) = 0;

    // Moves to `frame` of the decoder's own rate, so that the next read
    // starts exactly there (a decoder that can only land near it skips or
    // pads the difference itself). False when it cannot move at all, or the
    // frame lies past the end; the decoder's position is then unspecified.
    virtual bool seek(uint64_t /*frame*/) { return false; }

    // Frames from start to end at the decoder's own rate; 0 while unknown.
    virtual uint64_t lengthFrames() const { return 0; }

    // Whether read and seek may run on any thread, one call at a time. A
    // decoder that calls back into the program (a user stream's procedure)
    // runs on the engine's decoding thread only.
    virtual bool runsAnywhere() const { return false; }
};

}  // namespace zel::playback
