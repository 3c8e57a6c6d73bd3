// RIFF WAVE: heads built chunk by chunk, the chunk walk and its limits, the
// fact chunk and an unknown data size, and the format names, extensible ones included.
#include "analysis/AudioFileInfo.h"
#include "analysis/WaveFormatNames.h"

#include "tests/analysis/ProbeHelpers.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace zel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A chunk whose size field says `sizeField`, with `bodyBytes` zero bytes of body.
Bytes Chunk(const char (&id)[5], uint32_t sizeField, size_t bodyBytes) {
    Bytes out;
    PutTag(out, id);
    PutLe32(out, sizeField);
    out.resize(out.size() + bodyBytes, 0);
    return out;
}

// A chunk with its true size, padded to an even length.
Bytes Chunk(const char (&id)[5], size_t bodyBytes) {
    return Chunk(id, static_cast<uint32_t>(bodyBytes), bodyBytes + (bodyBytes & 1));
}

// A format chunk: tag, channels, sample rate, byte rate, then zeros up to bodyBytes.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rateHz, uint32_t byteRate, size_t bodyBytes = 16) {
    Bytes out;
    PutTag(out, "fmt ");
    PutLe32(out, static_cast<uint32_t>(bodyBytes));
    PutLe16(out, tag);
    PutLe16(out, channels);
    PutLe32(out, rateHz);
    PutLe32(out, byteRate);
    out.resize(8 + bodyBytes + (bodyBytes & 1), 0);
    return out;
}

const Bytes kPcmFmt = Fmt(1, 2, 44100, 176400);

// A WAVE_FORMAT_EXTENSIBLE format chunk of 40 bytes whose sub-format GUID
// begins with `subTag`; with `standardGuid` false its tail is not the
// standard one, so the tag means nothing.
Bytes Extensible(uint16_t subTag, uint32_t byteRate, bool standardGuid = true) {
    Bytes out = Fmt(0xFFFE, 2, 48000, byteRate, 40);
    const Bytes guid = {static_cast<uint8_t>(subTag), static_cast<uint8_t>(subTag >> 8), 0, 0, 0, 0, 0x10, 0x00,
                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, standardGuid ? uint8_t{0x71} : uint8_t{0x72}};
    Overwrite(out, 8 + 24, guid);
    return out;
}

// A fact chunk holding the sample count per channel.
Bytes Fact(uint32_t samples) {
    Bytes out = Chunk("fact", 4, 0);
    PutLe32(out, samples);
    return out;
}

// The header of a data chunk; its body is whatever follows in the file.
Bytes Data(uint32_t sizeField) {
    return Chunk("data", sizeField, 0);
}

// "RIFF", its size, "WAVE", the chunks, then zeros up to minBytes.
Bytes Riff(std::initializer_list<Bytes> chunks, size_t minBytes = 128) {
    Bytes out;
    PutTag(out, "RIFF");
    PutLe32(out, 0);  // not read
    PutTag(out, "WAVE");
    for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    if (out.size() < minBytes) out.resize(minBytes, 0);
    return out;
}

// fmt, then `count` empty JUNK chunks, then data.
Bytes TinyChunks(int count) {
    Bytes out = Riff({kPcmFmt}, 0);
    for (int i = 0; i < count; ++i) {
        const Bytes junk = Chunk("JUNK", 0);
        out.insert(out.end(), junk.begin(), junk.end());
    }
    const Bytes data = Data(176400);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + 64, 0);
    return out;
}

struct WaveCase {
    const char* name;
    Bytes bytes;
    int32_t type;
    uint32_t seconds;
    int32_t kbps;
    int32_t channels;
};

class WaveAnalysisTest : public testing::TestWithParam<WaveCase> {};

void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

TEST_P(WaveAnalysisTest, FindsTheFormatAndDataChunks) {
    const WaveCase& c = GetParam();
    const CAudioFileInfo info = ProbeBytes(c.bytes);
    EXPECT_EQ(info.GetType(), c.type);
    EXPECT_EQ(info.m_nDuration, c.seconds);
    EXPECT_EQ(info.m_nBitrate, c.kbps);
    EXPECT_EQ(info.m_nChannels, c.channels);
}

// 176,400 bytes a second: 1411 kbit/s.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WaveAnalysisTest,
    testing::Values(
        WaveCase{"Canonical", Riff({kPcmFmt, Data(176400 * 240)}), kTypeWave, 240, 1411, 2},
        WaveCase{"Exactly127Bytes", Riff({kPcmFmt, Data(176400 * 3)}, 127), kTypeWave, 3, 1411, 2},
        WaveCase{"FactAfterLongFmt",
                 Riff({Fmt(2, 2, 44100, 176400, 18), Chunk("fact", 4), Data(176400 * 7)}), kTypeWave, 7, 1411, 2},
        // A LIST chunk's size must not be taken for the audio's.
        WaveCase{"ListBeforeData", Riff({kPcmFmt, Chunk("LIST", 26), Data(176400 * 9)}), kTypeWave, 9, 1411, 2},
        WaveCase{"OddListPadded", Riff({kPcmFmt, Chunk("LIST", 5), Data(176400 * 9)}), kTypeWave, 9, 1411, 2},
        WaveCase{"JunkBeforeFmt", Riff({Chunk("JUNK", 28), kPcmFmt, Data(176400 * 4)}), kTypeWave, 4, 1411, 2},
        // The format and data chunks lie past the 127 bytes of the head.
        WaveCase{"BextBeforeFmt", Riff({Chunk("bext", 602), kPcmFmt, Data(176400 * 4)}, 800), kTypeWave, 4, 1411,
                 2},
        WaveCase{"FactAfterExtensibleFmt",
                 Riff({Fmt(0xFFFE, 2, 48000, 192000, 40), Chunk("fact", 4), Data(192000 * 5)}), kTypeWave, 5, 1536,
                 2},
        WaveCase{"TwelveByteFmt", Riff({Fmt(1, 1, 8000, 8000, 12), Data(8000 * 2)}), kTypeWave, 2, 64, 1},
        WaveCase{"ShortFmtThenGoodFmt", Riff({Fmt(1, 1, 8000, 0, 11), Fmt(1, 1, 8000, 11025), Data(11025)}),
                 kTypeWave, 1, 88, 1},
        WaveCase{"FirstOfTwoFmt", Riff({Fmt(1, 1, 8000, 8000), kPcmFmt, Data(8000)}), kTypeWave, 1, 64, 1},
        WaveCase{"DataUnderOneSecond", Riff({kPcmFmt, Data(1)}), kTypeWave, 1, 1411, 2},
        WaveCase{"ZeroChannels", Riff({Fmt(1, 0, 44100, 176400), Data(176400)}), kTypeWave, 1, 1411, 0},
        WaveCase{"LowByteOf258Channels", Riff({Fmt(1, 258, 44100, 176400), Data(176400)}), kTypeWave, 1, 1411, 2},
        // 4294967294 s do not fit the count of ten-thousandths: it saturates.
        WaveCase{"HugeDataSize", Riff({Fmt(1, 1, 8000, 1), Data(0xFFFFFFFE)}), kTypeWave, 429496, 0, 1},
        // The size a writer on a pipe leaves: what follows the chunk header counts.
        WaveCase{"UnknownDataSize", Riff({kPcmFmt, Data(0xFFFFFFFF)}, 44 + 176400 * 3), kTypeWave, 3, 1411, 2},
        WaveCase{"UnknownDataSizeOfNothing", Riff({kPcmFmt, Data(0xFFFFFFFF)}, 44), kTypeNone, 0, 0, 0},
        // IMA ADPCM: 16000 bytes a second by the header, 30 s by the samples.
        WaveCase{"AdpcmWithFact", Riff({Fmt(0x11, 2, 44100, 16000, 20), Fact(44100 * 30 + 5), Data(16000 * 94)}),
                 kTypeWave, 30, 128, 2},
        WaveCase{"AdpcmWithEmptyFact", Riff({Fmt(0x11, 2, 44100, 16000, 20), Fact(0), Data(16000 * 94)}), kTypeWave,
                 94, 128, 2},
        WaveCase{"AdpcmFactUnderASecond", Riff({Fmt(0x11, 1, 8000, 4000, 20), Fact(100), Data(4000 * 9)}), kTypeWave,
                 1, 32, 1},
        // Formats of a fixed sample size keep data over byte rate, fact or not.
        WaveCase{"PcmIgnoresFact", Riff({kPcmFmt, Fact(44100 * 30), Data(176400 * 9)}), kTypeWave, 9, 1411, 2},
        WaveCase{"FloatIgnoresFact", Riff({Fmt(3, 2, 44100, 352800, 18), Fact(44100), Data(352800 * 9)}), kTypeWave,
                 9, 2822, 2},
        WaveCase{"ExtensibleFloatIgnoresFact", Riff({Extensible(3, 384000), Fact(48000), Data(384000 * 9)}),
                 kTypeWave, 9, 3072, 2},
        WaveCase{"ExtensibleAdpcmTakesFact", Riff({Extensible(0x11, 48000), Fact(48000 * 2), Data(48000 * 9)}),
                 kTypeWave, 2, 384, 2},
        // 2^31 bytes a second: the bit rate is worked out in 64 bits.
        WaveCase{"HugeByteRate", Riff({Fmt(1, 2, 44100, 0x80000000), Data(0xFFFFFFFF)}), kTypeWave, 1, 17179869,
                 2},
        WaveCase{"DataAsThe1024thChunk", TinyChunks(1022), kTypeWave, 1, 1411, 2},

        WaveCase{"Only126Bytes", Riff({kPcmFmt, Data(176400)}, 126), kTypeNone, 0, 0, 0},
        WaveCase{"NoFmt", Riff({Chunk("JUNK", 16), Data(176400)}), kTypeNone, 0, 0, 0},
        WaveCase{"FmtOf11Bytes", Riff({Fmt(1, 2, 44100, 176400, 11), Data(176400)}), kTypeNone, 0, 0, 0},
        WaveCase{"NoData", Riff({kPcmFmt, Chunk("LIST", 100)}), kTypeNone, 0, 0, 0},
        WaveCase{"DataBeforeFmt", Riff({Data(16), Bytes(16, 0), kPcmFmt}), kTypeNone, 0, 0, 0},
        WaveCase{"ZeroByteRate", Riff({Fmt(1, 2, 44100, 0), Data(176400)}), kTypeNone, 0, 0, 0},
        WaveCase{"ZeroDataSize", Riff({kPcmFmt, Data(0)}), kTypeNone, 0, 0, 0},
        // The seconds counted before the channel check stay with the refused record.
        WaveCase{"ThreeChannels", Riff({Fmt(1, 3, 44100, 264600), Data(264600 * 5)}), kTypeNone, 5, 0, 0},
        WaveCase{"ChunkHeaderCutByTheEnd", Riff({kPcmFmt, Chunk("LIST", 100), Bytes{'d', 'a', 't', 'a', 0x10}}, 0),
                 kTypeNone, 0, 0, 0},
        WaveCase{"JunkSizeNear4GiB", Riff({kPcmFmt, Chunk("JUNK", 0xFFFFFFFF, 0), Data(176400)}), kTypeNone, 0, 0, 0},
        WaveCase{"FmtSizeNear4GiB", Riff({Chunk("fmt ", 0xFFFFFFF8, 16), Data(176400)}), kTypeNone, 0, 0, 0},
        WaveCase{"DataAsThe1025thChunk", TinyChunks(1023), kTypeNone, 0, 0, 0},
        WaveCase{"FiveThousandTinyChunks", TinyChunks(5000), kTypeNone, 0, 0, 0}),
    [](const testing::TestParamInfo<WaveCase>& c) { return c.param.name; });

TEST(WaveAnalysis, ComposesTheLineOfACanonicalFile) {
    const CAudioFileInfo info = ProbeBytes(Riff({kPcmFmt, Data(176400 * 240)}), 42336044);
    EXPECT_EQ(info.m_strInfo, "Microsoft PCM | Stereo | 1411kbps | 44100Hz | 40.37Mb | 4:00");
    EXPECT_EQ(info.m_nMode, 1);
    EXPECT_EQ(info.m_nSampleRate, 44100u);
    EXPECT_EQ(info.m_nVersion + info.m_nLayer, 0u);
}

TEST(WaveAnalysis, NamesTheFormatAndTheChannels) {
    EXPECT_EQ(ProbeBytes(Riff({Fmt(7, 1, 8000, 8000), Data(8000 * 65)})).m_strInfo,
              "Microsoft \xC2\xB5Law | Mono | 64kbps | 8000Hz | 0.00Mb | 1:05");
    EXPECT_EQ(ProbeBytes(Riff({Fmt(0x0161, 2, 22050, 11025), Data(11025)})).m_strInfo,
              "Unknown Wave Format | Stereo | 88kbps | 22050Hz | 0.00Mb | 0:01");
}

TEST(WaveAnalysis, NamesAnExtensibleFormatByItsSubFormat) {
    struct Case {
        Bytes format;
        const char* name;
    };
    const Case cases[] = {
        {Extensible(1, 288000), "Microsoft PCM"},
        {Extensible(3, 384000), "IEEE Float"},
        {Extensible(0x0161, 48000), "Unknown Wave Format"},
        {Extensible(1, 288000, false), "Unknown Wave Format"},
        // Too short to hold a sub-format.
        {Fmt(0xFFFE, 2, 48000, 288000, 22), "Unknown Wave Format"},
    };
    for (const Case& c : cases) {
        const std::string line = ProbeBytes(Riff({c.format, Data(48000)})).m_strInfo;
        EXPECT_EQ(line.substr(0, line.find(" | ")), c.name) << line;
    }
}

TEST(WaveAnalysis, ReadsAFileWrittenByTheFixtures) {
    const TempDir dir;
    const std::string path = dir.file("tone.wav");
    WriteWave16(path, Sine(440, 0.5, 22050, 22050 * 3, 1), 22050, 1);
    EXPECT_EQ(ProbePath(path).m_strInfo, "Microsoft PCM | Mono | 352kbps | 22050Hz | 0.12Mb | 0:03");
}

struct NameCase {
    int32_t tag;
    const char* name;
};

TEST(WaveFormatName, LooksUpTheTagAsAWholeNumber) {
    const NameCase cases[] = {
        {0x0000, "Unknown Wave Format"},
        {0x0001, "Microsoft PCM"},
        {0x0003, "IEEE Float"},
        {0x0006, "Microsoft aLaw"},
        {0x0007, "Microsoft \xC2\xB5Law"},
        {0x0011, "Intel DVI ADPCM"},
        {0x003A, "EchoSC3"},
        {0x0055, "MPEG Layer 3"},
        {0x0088, "ISIAudio"},
        {0x0092, "Dolby AC3 SPDIF"},
        {0x1100, "Lernout & Hauspie Codec"},
        {0x1401, "ISIAudio"},
        {0x2000, "DVM"},
        {0x0008, "Unknown Wave Format"},
        {0x0161, "Unknown Wave Format"},
        {0xFFFE, "Unknown Wave Format"},
        // Only an exact 32-bit match counts, not one in the low 16 bits.
        {0x10001, "Unknown Wave Format"},
        {-1, "Unknown Wave Format"},
    };
    for (const NameCase& c : cases) EXPECT_STREQ(WaveFormatName(c.tag), c.name) << std::hex << c.tag;
}

}  // namespace
}  // namespace zel::test
