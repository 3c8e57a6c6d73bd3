// RIFF WAVE analysis: the format and data chunks found by walking the chunk list.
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
    bool Read(uint64_t offset, uint8_t* dest, size_t bytes) {
        size_t fromHead = 0;
        if (offset < m_headBytes) {
            fromHead = std::min<size_t>(bytes, m_headBytes - static_cast<size_t>(offset));
            std::memcpy(dest, m_head + offset, fromHead);
        }
        if (fromHead == bytes) return true;
        if (!m_file.IsOpen() && !m_file.Open(m_path)) return false;
        const size_t rest = bytes - fromHead;
        return m_file.ReadAt(offset + fromHead, dest + fromHead, rest) == rest;
    }

private:
    const std::string& m_path;
    const uint8_t* m_head;
    size_t m_headBytes;
    zel::InputFile m_file;
};

struct WaveChunks {
    bool hasFormat = false;
    uint8_t format[kFormatBytesUsed] = {};
    bool hasData = false;
    uint32_t dataBytes = 0;
};

// Walks the chunk list from offset 12 up to the first "data" chunk, keeping
// the first usable "fmt " chunk before it. Stops at the end of the file (a
// chunk header must lie wholly inside it) or after kMaxChunks chunks, so a
// hostile chunk list costs a bounded number of reads.
WaveChunks FindChunks(ByteSource& source) {
    WaveChunks chunks;
    uint64_t offset = kFirstChunkOffset;
    for (int i = 0; i < kMaxChunks; ++i) {
        uint8_t header[kChunkHeaderBytes];
        if (!source.Read(offset, header, sizeof header)) break;
        const uint32_t bodyBytes = LittleEndian32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            chunks.hasData = true;
            chunks.dataBytes = bodyBytes;
            break;
        }
        if (!chunks.hasFormat && std::memcmp(header, "fmt ", 4) == 0 && bodyBytes >= kFormatBytesUsed) {
            chunks.hasFormat = source.Read(offset + kChunkHeaderBytes, chunks.format, sizeof chunks.format);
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
    m_nMode = format[0] | (format[1] << 8);
    m_nSampleRate = LittleEndian32(format + 4);
    const uint32_t byteRate = LittleEndian32(format + 8);
    if (byteRate == 0 || chunks.dataBytes == 0) {
        Reset();
        return 0;
    }
    const uint32_t seconds = std::max<uint32_t>(chunks.dataBytes / byteRate, 1);
    // 64 bits: a byte rate above 2^29 would wrap in 32.
    m_nBitrate = static_cast<int32_t>(uint64_t{byteRate} * 8 / 1000);
    // Only the low byte of the channel count is read.
    m_nChannels = format[2];
    // The duration counted so far stays even when the channel count refuses the file.
    if (m_nChannels > 2) Reset();
    return seconds;
}
