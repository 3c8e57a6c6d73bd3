// Fuzz target: MPEG frame header decoding on arbitrary header words, lengths and Xing counts.
#include "analysis/AudioFileInfo.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t args[5] = {};
    std::memcpy(args, data, size < sizeof args ? size : sizeof args);

    CAudioFileInfo info;
    info.m_nType = kTypeMpeg;
    const uint32_t seconds = info.DecodeMpegHeader(args[0], args[1], args[2], args[3], args[4]);

    if (info.GetType() == kTypeNone) {
        // A refused header leaves nothing behind.
        if (seconds != 0 || info.m_nVersion != 0 || info.m_nLayer != 0 || info.m_nBitrate != 0 ||
            info.m_nSampleRate != 0) {
            std::abort();
        }
        return 0;
    }
    // A reserved version or layer stays 0; a usable Xing tag still makes the
    // header count.
    if (info.m_nVersion > 3 || info.m_nLayer > 3 || info.m_nBitrate < 0) std::abort();
    // Without a Xing tag the bit rate is a table entry: at least 8 kbit/s,
    // at most 448 kbit/s.
    const bool xing = args[2] != 0 && args[3] != 0 && args[4] != 0;
    if (!xing && (info.m_nVersion == 0 || info.m_nBitrate < 8 || info.m_nBitrate > 448 || seconds > args[1] / 1000)) std::abort();
    return 0;
}
