// MPEG audio frame headers, the VBRI header and the frame count.
#include "analysis/MpegFrames.h"

#include <cstring>
#include <vector>

namespace zel {

namespace {

constexpr uint32_t kHeaderBytes = 4;
constexpr uint64_t kVbriDistance = 32;  // after the header, whatever the version and channel mode
constexpr uint64_t kProbeBytes = uint64_t{256} << 10;
constexpr uint64_t kCountLimitBytes = uint64_t{256} << 20;
// The probe of a constant-bit-rate file reads one block; larger blocks make
// the count of a long file no faster.
constexpr size_t kBlockBytes = kProbeBytes + 4096;
// Sync, version, layer and sample-rate index: the fields every frame of one
// stream shares. Bit rate, padding, protection and mode may change.
constexpr uint32_t kStreamFields = 0xFFFE0C00;

uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Big-endian words at rising offsets, from one large read at a time.
class BlockReader {
public:
    explicit BlockReader(InputFile& file) : m_file(file), m_block(kBlockBytes) {}

    // False when the word would reach past the end of the file.
    bool readWord(uint64_t offset, uint32_t& word) {
        if (offset < m_start || offset + kHeaderBytes > m_start + m_filled) {
            m_start = offset;
            m_filled = m_file.readAt(offset, m_block.data(), m_block.size());
            if (m_filled < kHeaderBytes) return false;
        }
        word = BigEndian32(m_block.data() + (offset - m_start));
        return true;
    }

private:
    InputFile& m_file;
    std::vector<uint8_t> m_block;
    uint64_t m_start = 0;
    size_t m_filled = 0;
};

// The frame at `word` when it belongs to the same stream as `first`.
std::optional<MpegFrame> SameStreamFrame(uint32_t word, uint32_t first) {
    if ((word & kStreamFields) != (first & kStreamFields)) return std::nullopt;
    return ParseMpegFrame(word);
}

}  // namespace

int MpegSampleRateColumn(uint32_t versionBits) {
    switch (versionBits) {
    case kMpegVersion1: return 0;
    case kMpegVersion2: return 1;
    case kMpegVersion25: return 2;
    default: return -1;
    }
}

int MpegBitrateColumn(uint32_t versionBits, uint32_t layerBits) {
    if (MpegSampleRateColumn(versionBits) < 0 || layerBits == 0) return -1;
    if (versionBits == kMpegVersion1) return static_cast<int>(3 - layerBits);
    return layerBits == kMpegLayerBitsI ? 3 : 4;
}

std::optional<MpegFrame> ParseMpegFrame(uint32_t header) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
    const uint32_t versionBits = (header >> 19) & 3;
    const uint32_t layerBits = (header >> 17) & 3;
    const int column = MpegBitrateColumn(versionBits, layerBits);
    if (column < 0) return std::nullopt;
    const uint32_t kbps = kMpegBitrateKbps[(header >> 12) & 15][column];
    const uint32_t rateHz = kMpegSampleRateHz[(header >> 10) & 3][MpegSampleRateColumn(versionBits)];
    if (kbps == 0 || rateHz == 0) return std::nullopt;
    const uint32_t padding = (header >> 9) & 1;

    if (layerBits == kMpegLayerBitsI) {
        // Layer I counts its length in slots of 4 bytes.
        return MpegFrame{(12 * kbps * 1000 / rateHz + padding) * 4, 384, rateHz, kbps};
    }
    const bool halfFrames = layerBits == kMpegLayerBitsIII && versionBits != kMpegVersion1;
    const uint32_t samples = halfFrames ? 576 : 1152;
    return MpegFrame{samples / 8 * kbps * 1000 / rateHz + padding, samples, rateHz, kbps};
}

std::optional<MpegTotals> ReadVbriTotals(InputFile& file, uint64_t frameStart) {
    uint8_t tag[18] = {};
    if (file.readAt(frameStart + kHeaderBytes + kVbriDistance, tag, sizeof tag) != sizeof tag) return std::nullopt;
    if (std::memcmp(tag, "VBRI", 4) != 0) return std::nullopt;
    // Version, delay and quality (2 bytes each) come before the counts.
    const MpegTotals totals{BigEndian32(tag + 14), BigEndian32(tag + 10)};
    if (totals.frames == 0 || totals.bytes == 0) return std::nullopt;
    return totals;
}

std::optional<MpegTotals> CountVariableFrames(InputFile& file, uint64_t frameStart, uint32_t first) {
    const std::optional<MpegFrame> firstFrame = ParseMpegFrame(first);
    if (!firstFrame) return std::nullopt;
    BlockReader reader(file);
    MpegTotals totals{0, 0};
    bool variable = false;
    uint64_t offset = frameStart;
    uint32_t word = 0;
    while (offset - frameStart < kCountLimitBytes && reader.readWord(offset, word)) {
        if (const std::optional<MpegFrame> frame = SameStreamFrame(word, first)) {
            variable = variable || frame->kbps != firstFrame->kbps;
            ++totals.frames;
            totals.bytes += frame->bytes;
            offset += frame->bytes;
        } else if (variable) {
            // Damage or a tag between frames: look for the next header byte by byte.
            ++offset;
        } else {
            return std::nullopt;
        }
        if (!variable && offset - frameStart >= kProbeBytes) return std::nullopt;
    }
    if (!variable) return std::nullopt;
    // What lies past the limit counts at the average so far; at the end of
    // the file nothing is left and this adds nothing. In floating point, as
    // a sparse file can be far longer than the product of two 64-bit counts.
    const uint64_t walked = offset - frameStart;
    const uint64_t rest = file.SizeBytes() > offset ? file.SizeBytes() - offset : 0;
    const double scale = static_cast<double>(rest) / static_cast<double>(walked);
    totals.frames += static_cast<uint64_t>(static_cast<double>(totals.frames) * scale);
    totals.bytes += static_cast<uint64_t>(static_cast<double>(totals.bytes) * scale);
    return totals;
}

MpegTiming TimingOf(const MpegFrame& first, const MpegTotals& totals) {
    const uint64_t samples = totals.frames * first.samples;
    // bytes × 8 × rate stays within 64 bits for any file below 40 TiB.
    return {samples / first.rateHz, samples == 0 ? 0 : totals.bytes * 8 * first.rateHz / samples};
}

}  // namespace zel
