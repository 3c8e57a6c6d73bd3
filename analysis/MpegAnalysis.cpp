// MPEG audio analysis: ID3v2 skip, first frame header, Xing tag, header decoding.
#include "analysis/AudioFileInfo.h"

#include "analysis/InputFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// kbit/s by bit-rate index. Columns: MPEG-1 Layer I, II, III; MPEG-2/2.5
// Layer I; MPEG-2/2.5 Layers II and III (ISO/IEC 11172-3 and 13818-3).
// Index 0 (free format) and 15 (forbidden) have no rate.
constexpr uint16_t kBitrateKbps[16][5] = {
    {0, 0, 0, 0, 0},
    {32, 32, 32, 32, 8},
    {64, 48, 40, 48, 16},
    {96, 56, 48, 56, 24},
    {128, 64, 56, 64, 32},
    {160, 80, 64, 80, 40},
    {192, 96, 80, 96, 48},
    {224, 112, 96, 112, 56},
    {256, 128, 112, 128, 64},
    {288, 160, 128, 144, 80},
    {320, 192, 160, 160, 96},
    {352, 224, 192, 176, 112},
    {384, 256, 224, 192, 128},
    {416, 320, 256, 224, 144},
    {448, 384, 320, 256, 160},
    {0, 0, 0, 0, 0},
};

// Hz by sample-rate index; columns MPEG-1, MPEG-2, MPEG-2.5.
constexpr uint16_t kSampleRateHz[4][3] = {
    {44100, 22050, 11025},
    {48000, 24000, 12000},
    {32000, 16000, 8000},
    {0, 0, 0},
};

// Version field values (header bits 20-19) and layer field values (18-17).
constexpr uint32_t kVersionMpeg1 = 3;
constexpr uint32_t kVersionMpeg2 = 2;
constexpr uint32_t kVersionMpeg25 = 0;
constexpr uint32_t kLayerBitsI = 3;
constexpr uint32_t kLayerBitsIII = 1;

constexpr uint64_t kMinFileBytes = 64;
constexpr uint32_t kId3HeaderBytes = 10;
constexpr uint32_t kChannelModeMono = 3;

// Column of kSampleRateHz for a version field value, -1 for the reserved one.
int SampleRateColumn(uint32_t versionBits) {
    switch (versionBits) {
    case kVersionMpeg1: return 0;
    case kVersionMpeg2: return 1;
    case kVersionMpeg25: return 2;
    default: return -1;
    }
}

uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Bytes between the end of the frame header and the Xing tag: MPEG-1 frames
// carry more side information than MPEG-2/2.5 ones, mono frames less.
uint32_t XingDistance(bool mpeg1, uint32_t channelMode) {
    const bool mono = channelMode == kChannelModeMono;
    if (mpeg1) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Samples value of a Xing tag: the frame's sample rate. An MPEG-1 header
// (bit 19 set, which includes the reserved version) takes the MPEG-1 rates;
// MPEG-2 and MPEG-2.5 take their own, so that their Xing bit rate and sample
// rate come out right.
uint32_t XingSamples(uint32_t header) {
    const uint32_t rateIndex = (header >> 10) & 3;
    if (header & (1u << 19)) return kSampleRateHz[rateIndex][0];
    return kSampleRateHz[rateIndex][SampleRateColumn((header >> 19) & 3)];
}

}  // namespace

uint64_t CAudioFileInfo::AnalyzeMpeg() {
    zel::InputFile file;
    if (!file.Open(m_strPath) || file.SizeBytes() < kMinFileBytes) return 0;
    // Lengths are 32-bit byte counts; a longer file counts as 4294967295 bytes.
    auto lengthBytes = static_cast<uint32_t>(
        std::min<uint64_t>(file.SizeBytes(), std::numeric_limits<uint32_t>::max()));

    uint8_t head[4] = {};
    file.ReadAt(0, head, sizeof head);
    uint64_t position = sizeof head;
    if (std::memcmp(head, "ID3", 3) == 0) {
        uint8_t sizeBytes[4] = {};
        file.ReadAt(6, sizeBytes, sizeof sizeBytes);
        // Each size byte is taken whole, as the tag writes it; the largest
        // possible size still fits 32 bits.
        const uint32_t tagBytes = ((uint32_t{sizeBytes[0]} * 128 + sizeBytes[1]) * 128 + sizeBytes[2]) * 128 + sizeBytes[3];
        position = kId3HeaderBytes;
        std::memset(head, 0, sizeof head);
        if (tagBytes + 14 < lengthBytes) {
            position += tagBytes;
            file.ReadAt(position, head, sizeof head);
            position += sizeof head;
            lengthBytes -= tagBytes + kId3HeaderBytes;
        }
    }
    const uint32_t header = BigEndian32(head);
    const bool mpeg1 = (header >> 19) & 1;
    const uint32_t channelMode = (header >> 6) & 3;

    // A tag that does not lie wholly inside the file counts as no tag.
    uint32_t xingSamples = 0, xingFrames = 0, xingBytes = 0;
    uint8_t xing[16] = {};
    if (file.ReadAt(position + XingDistance(mpeg1, channelMode), xing, sizeof xing) == sizeof xing &&
        std::memcmp(xing, "Xing", 4) == 0) {
        xingFrames = BigEndian32(xing + 8);
        xingBytes = BigEndian32(xing + 12);
        xingSamples = XingSamples(header);
    }

    const uint32_t seconds = DecodeMpegHeader(header, lengthBytes, xingSamples, xingFrames, xingBytes);
    m_nMode = static_cast<int32_t>(channelMode);
    m_nChannels = channelMode == kChannelModeMono ? 1 : 2;
    return seconds;
}

uint32_t CAudioFileInfo::DecodeMpegHeader(uint32_t header, uint32_t lengthBytes, uint32_t xingSamples,
                                          uint32_t xingFrames, uint32_t xingBytes) {
    const uint32_t versionBits = (header >> 19) & 3;
    const uint32_t layerBits = (header >> 17) & 3;
    const uint32_t bitrateIndex = (header >> 12) & 15;
    const uint32_t rateIndex = (header >> 10) & 3;

    int column = -1;
    if (versionBits != 1) {
        const bool mpeg1 = versionBits == kVersionMpeg1;
        m_nVersion = mpeg1 ? 1 : (versionBits == kVersionMpeg2 ? 2 : 3);
        if (layerBits != 0) {
            m_nLayer = 4 - layerBits;
            if (mpeg1) column = static_cast<int>(m_nLayer) - 1;
            else column = layerBits == kLayerBitsI ? 3 : 4;
        }
    }

    // Bit rates are worked out in 64 bits so that a hostile Xing tag cannot
    // wrap them into a plausible value; they saturate at 32 bits.
    uint64_t bitsPerSecond = column < 0 ? 0 : kBitrateKbps[bitrateIndex][column] * uint64_t{1000};
    if (xingSamples != 0 && xingFrames != 0 && xingBytes != 0) {
        // Samples per frame over 8: Layer I 384, Layer II 1152, Layer III
        // 1152 in MPEG-1 and 576 in MPEG-2/2.5.
        uint64_t divisor = 144;
        if (layerBits == kLayerBitsI) divisor = 48;
        else if (layerBits == kLayerBitsIII && ((header >> 19) & 1) == 0) divisor = 72;
        const uint64_t bytesPerFrame = xingBytes / xingFrames;
        bitsPerSecond = bytesPerFrame * xingSamples / divisor;
    }
    bitsPerSecond = std::min<uint64_t>(bitsPerSecond, std::numeric_limits<uint32_t>::max());
    if (bitsPerSecond == 0) {
        Reset();
        return 0;
    }

    const uint64_t seconds = std::min<uint64_t>(uint64_t{lengthBytes} * 8 / bitsPerSecond,
                                                std::numeric_limits<uint32_t>::max());
    const int rateColumn = SampleRateColumn(versionBits);
    if (xingSamples != 0) m_nSampleRate = xingSamples;
    else m_nSampleRate = rateColumn < 0 ? 0 : kSampleRateHz[rateIndex][rateColumn];
    m_nBitrate = static_cast<int32_t>(bitsPerSecond / 1000);
    return static_cast<uint32_t>(seconds);
}
