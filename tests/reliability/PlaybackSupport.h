// Helpers of the reliability tests for playing files on the no-sound device:
// the three formats as streams, and playing a stream out to its end.
#pragma once

#include "oggsource/OggPcmSource.h"
#include "playback/output.h"
#include "tests/support/Fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

enum class Format { Wave, Mp3, Ogg };

// A file of the format holding the given 16-bit samples, written to path.
void WriteAudioFile(Format format, const std::string& path, const std::vector<int16_t>& samples,
                    uint32_t rateHz, int channels);

// A stream playing path: a file stream for WAVE and MPEG audio, a user
// stream fed by source (through slot 1's stream procedure) for Ogg Vorbis.
HSTREAM OpenStream(Format format, const std::string& path, COggPcmSource& source);

struct PlayedOut {
    uint32_t frames = 0;       // frames rendered while the stream was active
    std::vector<float> mix;    // everything rendered, interleaved stereo
    bool allFinite = true;
};

// Renders in 10 ms blocks until the stream is no longer active or maxFrames
// have been rendered.
PlayedOut PlayOut(HSTREAM stream, uint32_t maxFrames);

// Root mean square of the mix's frames [begin, end).
double Rms(const std::vector<float>& mix, uint32_t beginFrame, uint32_t endFrame);

}  // namespace zel::test
