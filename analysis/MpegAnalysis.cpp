// MPEG audio analysis: ID3v2 skip, first frame header, Xing and VBRI tags, the
// frame count of other variable-bit-rate files, header decoding.
#include "analysis/AudioFileInfo.h"

#include "analysis/InputFile.h"
#include "analysis/MpegFrames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr uint64_t kMinFileBytes = 64;
constexpr uint32_t kId3HeaderBytes = 10;
constexpr uint32_t kChannelModeMono = 3;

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
    if (header & (1u << 19)) return zel::kMpegSampleRateHz[rateIndex][0];
    return zel::kMpegSampleRateHz[rateIndex][zel::MpegSampleRateColumn((header >> 19) & 3)];
}

// Duration and bit rate of a file without a Xing tag whose bit rate varies,
// from its VBRI header or else from the count of its frames; nothing for a
// constant-bit-rate file, which keeps what its first header says.
std::optional<zel::MpegTiming> VariableTiming(zel::InputFile& file, uint64_t frameStart, uint32_t header) {
    const std::optional<zel::MpegFrame> first = zel::ParseMpegFrame(header);
    if (!first) return std::nullopt;
    std::optional<zel::MpegTotals> totals = zel::ReadVbriTotals(file, frameStart);
    if (!totals) totals = zel::CountVariableFrames(file, frameStart, header);
    if (!totals) return std::nullopt;
    return zel::TimingOf(*first, *totals);
}

}  // namespace

uint64_t CAudioFileInfo::AnalyzeMpeg() {
    zel::InputFile file;
    if (!file.open(m_strPath) || file.SizeBytes() < kMinFileBytes) return 0;
    // Lengths are 32-bit byte counts; a longer file counts as 4294967295 bytes.
    auto lengthBytes = static_cast<uint32_t>(
        std::min<uint64_t>(file.SizeBytes(), std::numeric_limits<uint32_t>::max()));

    uint8_t head[4] = {};
    file.readAt(0, head, sizeof head);
    uint64_t position = sizeof head;
    if (std::memcmp(head, "ID3", 3) == 0) {
        uint8_t sizeBytes[4] = {};
        file.readAt(6, sizeBytes, sizeof sizeBytes);
        // Each size byte is taken whole, as the tag writes it; the largest
        // possible size still fits 32 bits.
        const uint32_t tagBytes = ((uint32_t{sizeBytes[0]} * 128 + sizeBytes[1]) * 128 + sizeBytes[2]) * 128 + sizeBytes[3];
        position = kId3HeaderBytes;
        std::memset(head, 0, sizeof head);
        if (tagBytes + 14 < lengthBytes) {
            position += tagBytes;
            file.readAt(position, head, sizeof head);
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
    const bool hasXing =
        file.readAt(position + XingDistance(mpeg1, channelMode), xing, sizeof xing) == sizeof xing &&
        std::memcmp(xing, "Xing", 4) == 0;
    if (hasXing) {
        xingFrames = BigEndian32(xing + 8);
        xingBytes = BigEndian32(xing + 12);
        xingSamples = XingSamples(header);
    }

    uint64_t seconds = DecodeMpegHeader(header, lengthBytes, xingSamples, xingFrames, xingBytes);
    if (!hasXing && m_nType == kTypeMpeg) {
        if (const std::optional<zel::MpegTiming> timing = VariableTiming(file, position - sizeof head, header)) {
            seconds = timing->seconds;
            m_nBitrate = static_cast<int32_t>(
                std::min<uint64_t>(timing->bitsPerSecond / 1000, std::numeric_limits<int32_t>::max()));
        }
    }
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

    const int rateColumn = zel::MpegSampleRateColumn(versionBits);
    if (rateColumn >= 0) {
        m_nVersion = static_cast<uint32_t>(rateColumn) + 1;
        if (layerBits != 0) m_nLayer = 4 - layerBits;
    }
    const int column = zel::MpegBitrateColumn(versionBits, layerBits);

    // Bit rates are worked out in 64 bits so that a hostile Xing tag cannot
    // wrap them into a plausible value; they saturate at 32 bits.
    uint64_t bitsPerSecond = column < 0 ? 0 : zel::kMpegBitrateKbps[bitrateIndex][column] * uint64_t{1000};
    if (xingSamples != 0 && xingFrames != 0 && xingBytes != 0) {
        // Samples per frame over 8: Layer I 384, Layer II 1152, Layer III
        // 1152 in MPEG-1 and 576 in MPEG-2/2.5.
        uint64_t divisor = 144;
        if (layerBits == zel::kMpegLayerBitsI) divisor = 48;
        else if (layerBits == zel::kMpegLayerBitsIII && ((header >> 19) & 1) == 0) divisor = 72;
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
    if (xingSamples != 0) m_nSampleRate = xingSamples;
    else m_nSampleRate = rateColumn < 0 ? 0 : zel::kMpegSampleRateHz[rateIndex][rateColumn];
    m_nBitrate = static_cast<int32_t>(bitsPerSecond / 1000);
    return static_cast<uint32_t>(seconds);
}
