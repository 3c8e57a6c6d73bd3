// Ogg Vorbis files whose headers pass libvorbisfile's open but whose decoder
// cannot be set up: the source ends the stream instead of decoding on.
#include "oggsource/OggPcmSource.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zel::test {
namespace {

// Vorbis headers are bit-packed, least significant bit first.
class BitCursor {
public:
    BitCursor(std::vector<uint8_t>& bytes, size_t byteOffset) : m_bytes(bytes), m_bit(byteOffset * 8) {}

    uint32_t Read(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit) {
            value |= uint32_t{(m_bytes.at(m_bit / 8) >> (m_bit % 8)) & 1u} << i;
        }
        return value;
    }

    void Write(int bits, uint32_t value) {
        for (int i = 0; i < bits; ++i, ++m_bit) {
            const auto mask = static_cast<uint8_t>(1u << (m_bit % 8));
            if ((value >> i) & 1u) m_bytes.at(m_bit / 8) |= mask;
            else m_bytes.at(m_bit / 8) &= static_cast<uint8_t>(~mask);
        }
    }

private:
    std::vector<uint8_t>& m_bytes;
    size_t m_bit;
};

int BitsFor(uint32_t value) {
    int bits = 0;
    for (; value != 0; value >>= 1) ++bits;
    return bits;
}

// The largest v with v^dimensions <= entries: the value count of a lookup
// type 1 codebook.
uint32_t LatticeValues(uint32_t entries, uint32_t dimensions) {
    auto v = static_cast<uint32_t>(std::floor(std::pow(double(entries), 1.0 / dimensions)));
    while (std::pow(double(v + 1), dimensions) <= entries) ++v;
    while (v > 0 && std::pow(double(v), dimensions) > entries) --v;
    return v;
}

// Walks one codebook of the setup header. With overfill set, every code
// length of the book is rewritten to 1 bit, which no prefix code can hold:
// the header still parses, but building the decoder from it fails.
void WalkCodebook(BitCursor& cursor, bool overfill) {
    cursor.Read(24);  // sync pattern
    const uint32_t dimensions = cursor.Read(16);
    const uint32_t entries = cursor.Read(24);
    if (cursor.Read(1)) {  // ordered lengths
        ASSERT_FALSE(overfill) << "the book to break stores its lengths in order";
        cursor.Read(5);
        for (uint32_t entry = 0; entry < entries;) entry += cursor.Read(BitsFor(entries - entry));
    } else {
        const bool sparse = cursor.Read(1);
        for (uint32_t entry = 0; entry < entries; ++entry) {
            if (sparse && !cursor.Read(1)) continue;
            if (overfill) cursor.Write(5, 0);  // stored as length - 1
            else cursor.Read(5);
        }
    }
    const uint32_t lookup = cursor.Read(4);
    if (lookup == 1 || lookup == 2) {
        cursor.Read(32);  // minimum
        cursor.Read(32);  // delta
        const int valueBits = static_cast<int>(cursor.Read(4)) + 1;
        cursor.Read(1);  // sequence flag
        const uint32_t values = lookup == 1 ? LatticeValues(entries, dimensions) : entries * dimensions;
        for (uint32_t i = 0; i < values; ++i) cursor.Read(valueBits);
    }
}

// Recomputes every page's CRC after the edit; pages are cut out by hand
// (header, lacing table, body) because libogg's sync layer would drop them
// for their stale CRC.
void FixPageChecksums(std::vector<uint8_t>& file) {
    for (size_t at = 0; at + 27 <= file.size();) {
        ASSERT_EQ(std::memcmp(&file[at], "OggS", 4), 0);
        const size_t headerBytes = 27 + size_t{file[at + 26]};
        size_t bodyBytes = 0;
        for (size_t i = 27; i < headerBytes; ++i) bodyBytes += file[at + i];
        ogg_page page{};
        page.header = &file[at];
        page.header_len = static_cast<long>(headerBytes);
        page.body = &file[at + headerBytes];
        page.body_len = static_cast<long>(bodyBytes);
        ogg_page_checksum_set(&page);
        at += headerBytes + bodyBytes;
    }
}

// A stereo file whose second-to-last codebook cannot be built. The books
// before it are, so floors decode; the last one (a residue's partition
// book) is left empty by the failed set-up.
std::vector<uint8_t> OggWithBrokenCodebook(const TempDir& dir) {
    const std::string path = dir.file("source.ogg");
    WriteOgg(path, Sine(440.0, 0.5, 44100, 11025, 2), 44100, 2);
    std::vector<uint8_t> file = ReadBytes(path);
    static const uint8_t kSetupId[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto setup = std::search(file.begin(), file.end(), std::begin(kSetupId), std::end(kSetupId));
    EXPECT_NE(setup, file.end());
    BitCursor cursor(file, static_cast<size_t>(setup - file.begin()) + sizeof kSetupId);
    const uint32_t books = cursor.Read(8) + 1;
    for (uint32_t book = 0; book + 1 < books; ++book) WalkCodebook(cursor, book + 2 == books);
    FixPageChecksums(file);
    return file;
}

TEST(HostileOgg, DecoderThatCannotBeSetUpEndsTheStream) {
    TempDir dir;
    const std::string path = dir.file("broken.ogg");
    WriteBytes(path, OggWithBrokenCodebook(dir));

    COggPcmSource source;
    ASSERT_EQ(source.Open(path.c_str()), 1);
    std::vector<char> buffer(COggPcmSource::kBlockBytes);
    EXPECT_LT(source.Read(buffer.data(), COggPcmSource::kBlockBytes), COggPcmSource::kBlockBytes);
    EXPECT_EQ(source.Read(buffer.data(), COggPcmSource::kBlockBytes), 0u);
    source.Close();
}

}  // namespace
}  // namespace zel::test
