// Fuzz target: arbitrary bytes opened and decoded to their end by the decoder
// of the formats read through FFmpeg, straight, so that no other decoder
// takes the input first, then seeked.
#include "analysis/InputFile.h"
#include "fuzz/ScratchFile.h"
#include "playback/FfmpegDecoder.h"

#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zel::InputFile file;
    if (!file.open(zel::fuzz::WriteScratchFile(data, size))) return 0;
    const auto decoder = zel::playback::OpenFfmpegDecoder(::fileno(file.stream()));
    if (!decoder) return 0;
    if (decoder->rateHz() == 0 || (decoder->channels() != 1 && decoder->channels() != 2)) std::abort();
    // Ten seconds at most, so that a container claiming hours stays quick.
    std::vector<float> block(4096 * 2);
    const auto readBlock = [&] {
        const size_t got = decoder->read(block.data(), 4096);
        for (size_t i = 0; i < got * static_cast<size_t>(decoder->channels()); ++i) {
            if (!std::isfinite(block[i])) std::abort();
        }
        return got;
    };
    uint64_t frames = 0;
    while (frames < 10ull * decoder->rateHz()) {
        const size_t got = readBlock();
        if (got == 0) break;
        frames += got;
    }
    // Seeks back into what played, to its start and past its end, each
    // followed by a read, as the transport does.
    for (const uint64_t target : {frames / 2, uint64_t{0}, decoder->lengthFrames() + 1}) {
        if (decoder->seek(target)) readBlock();
    }
    return 0;
}
