// RIFF WAVE analysis: the format, fact and data chunks found by walking the chunk list.
#include "analysis/AudioFileInfo.h"

#include "analysis/InputFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kWaveHeadBytes = 127;
constexpr uint64_t kFirstChunkOffset = 12;  // after "RIFF", its size and "WAVE"
constexpr int kMaxChunks = 1024;
constexpr uint32_t kChunkHeaderBytes = 8;
// Format tag, channel count, sample rate and byte rate; a shorter format
// body does not count as one.
constexpr uint32_t kFormatBytesUsed = 12;
// WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format GUID at offset 24
// of a format body of 40 bytes or more. A GUID ending like the standard ones
// begins with the 16-bit tag it stands for.
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kExtensibleBytes = 40;
constexpr uint32_t kSubFormatOffset = 24;
constexpr uint8_t kStandardGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A data size that a writer on a pipe leaves when it cannot go back to fill it in.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

// File bytes at any offset: from the head buffer where they lie inside it,
// from the file (opened on first need) beyond it. A canonical file is thus
// analysed from its head alone.
class ByteSource {
public:
    ByteSource(const std::string& path, const uint8_t* head, size_t headBytes)
        : m_path(path), m_head(head), m_headBytes(headBytes) {}

    // True when all `bytes` bytes at `offset` lie inside the file.
    bool read(uint64_t offset, uint8_t* dest, size_t bytes) {
        size_t fromHead = 0;
        if (offset < m_headBytes) {
            fromHead = std::min<size_t>(bytes, m_headBytes - static_cast<size_t>(offset));
            std::memcpy(dest, m_head + offset, fromHead);
        }
        if (fromHead == bytes) return true;
        if (!m_file.isOpen() && !m_file.open(m_path)) return false;
        const size_t rest = bytes - fromHead;
        return m_file.readAt(offset + fromHead, dest + fromHead, rest) == rest;
    }

private:
    const std::string& m_path;
    const uint8_t* m_head;
    size_t m_headBytes;
    zel::InputFile m_file;
};

uint16_t LittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

struct WaveChunks {
    bool hasFormat = false;
    uint8_t format[kFormatBytesUsed] = {};
    uint16_t tag = 0;  // the sub-format's for an extensible format
    uint32_t factSamples = 0;  // per channel; 0 without a fact chunk
    bool hasData = false;
    uint32_t dataBytes = 0;
    uint64_t dataStart = 0;  // of the data chunk's body
};

// The tag of the format chunk whose body starts at `body`.
uint16_t FormatTag(ByteSource& source, uint64_t body, uint32_t bodyBytes, const uint8_t* format) {
    const uint16_t tag = LittleEndian16(format);
    if (tag != kTagExtensible || bodyBytes < kExtensibleBytes) return tag;
    uint8_t guid[16];
    if (!source.read(body + kSubFormatOffset, guid, sizeof guid)) return tag;
    if (std::memcmp(guid + 2, kStandardGuidTail, sizeof kStandardGuidTail) != 0) return tag;
    return LittleEndian16(guid);
}

// Formats whose every sample takes the same bytes, so that the data size over
// the byte rate is their playing time; other formats take the fact chunk's.
bool HasFixedSampleSize(uint16_t tag) {
    constexpr uint16_t kPcm = 0x0001, kFloat = 0x0003, kALaw = 0x0006, kMuLaw = 0x0007;
    return tag == kPcm || tag == kFloat || tag == kALaw || tag == kMuLaw;
}

// Walks the chunk list from offset 12 up to the first "data" chunk, keeping
// the first usable "fmt " and "fact" chunks before it. Stops at the end of the file (a
// chunk header must lie wholly inside it) or after kMaxChunks chunks, so a
// hostile chunk list costs a bounded number of reads.
WaveChunks FindChunks(ByteSource& source) {
    WaveChunks chunks;
    uint64_t offset = kFirstChunkOffset;
    for (int i = 0; i < kMaxChunks; ++i) {
        uint8_t header[kChunkHeaderBytes];
        if (!source.read(offset, header, sizeof header)) break;
        const uint32_t bodyBytes = LittleEndian32(header + 4);
        const uint64_t body = offset + kChunkHeaderBytes;
        if (std::memcmp(header, "data", 4) == 0) {
            chunks.hasData = true;
            chunks.dataBytes = bodyBytes;
            chunks.dataStart = body;
            break;
        }
        if (!chunks.hasFormat && std::memcmp(header, "fmt ", 4) == 0 && bodyBytes >= kFormatBytesUsed) {
            chunks.hasFormat = source.read(body, chunks.format, sizeof chunks.format);
            if (chunks.hasFormat) chunks.tag = FormatTag(source, body, bodyBytes, chunks.format);
        }
        uint8_t samples[4];
        if (chunks.factSamples == 0 && std::memcmp(header, "fact", 4) == 0 && bodyBytes >= sizeof samples &&
            source.read(body, samples, sizeof samples)) {
            chunks.factSamples = LittleEndian32(samples);
        }
        // Bodies are padded to an even length.
        offset += kChunkHeaderBytes + uint64_t{bodyBytes} + (bodyBytes & 1);
    }
    return chunks;
}

}  // namespace

uint64_t CAudioFileInfo::AnalyzeWave() {
    if (ReadHead(kWaveHeadBytes, 0) != kWaveHeadBytes) {
        Reset();
        return 0;
    }
    ByteSource source(m_strPath, m_head, kWaveHeadBytes);
    const WaveChunks chunks = FindChunks(source);
    if (!chunks.hasFormat || !chunks.hasData) {
        Reset();
        return 0;
    }
    const uint8_t* format = chunks.format;
    m_nMode = chunks.tag;
    m_nSampleRate = LittleEndian32(format + 4);
    const uint32_t byteRate = LittleEndian32(format + 8);
    uint32_t dataBytes = chunks.dataBytes;
    if (dataBytes == kUnknownSize) {
        // What the file holds after the chunk header; m_nFileSize saturates
        // at the same 32 bits as the size field.
        dataBytes = m_nFileSize > chunks.dataStart ? static_cast<uint32_t>(m_nFileSize - chunks.dataStart) : 0;
    }
    if (byteRate == 0 || dataBytes == 0) {
        Reset();
        return 0;
    }
    const bool fromFact = !HasFixedSampleSize(chunks.tag) && chunks.factSamples != 0 && m_nSampleRate != 0;
    const uint32_t seconds = std::max<uint32_t>(fromFact ? chunks.factSamples / m_nSampleRate
                                                         : dataBytes / byteRate, 1);
    // 64 bits: a byte rate above 2^29 would wrap in 32.
    m_nBitrate = static_cast<int32_t>(uint64_t{byteRate} * 8 / 1000);
    // Only the low byte of the channel count is read.
    m_nChannels = format[2];
    // The duration counted so far stays even when the channel count refuses the file.
    if (m_nChannels > 2) Reset();
    return seconds;
}
