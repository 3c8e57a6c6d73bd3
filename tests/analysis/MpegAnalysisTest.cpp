// MPEG audio: frame header decoding, the bit-rate, sample-rate and Xing tables,
// ID3v2 skipping, the Xing and VBRI look-ups and the frame count of
// variable-bit-rate files, in real and byte-built files.
#include "analysis/AudioFileInfo.h"
#include "analysis/MpegFrames.h"

#include "tests/analysis/ProbeHelpers.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// Checks the MPEG analysis at three depths: DecodeMpegHeader on bare header values, ParseMpegFrame
// on the length of one frame, and ProbeBytes or ProbePath on whole files. Header packs the fields
// of a frame header. MpegHead puts one such header before zeros, for tests of the first frame and
// its tags, while Frames lays out full frames one after another, for tests that count them.
// Id3Tag, XingTag and VbriFrame supply the tags that are put before or inside those frames.
constexpr uint32_t kMpeg1 = 3, kMpeg2 = 2, kMpeg25 = 0, kReservedVersion = 1;
constexpr uint32_t kLayerI = 3, kLayerII = 2, kLayerIII = 1, kReservedLayer = 0;
constexpr uint32_t kStereo = 0, kDual = 2, kMono = 3;

// Sets the eleven sync bits and bit 16, which says that no checksum follows, then shifts each
// field into place: MPEG-1, Layer III, index 9, rate 0 gives 0xFFFB9000. The fields are not
// masked, so a value too large for its field would spill into the next one. The padding bit stays
// 0 unless a caller adds it.
uint32_t Header(uint32_t versionBits, uint32_t layerBits, uint32_t bitrateIndex, uint32_t rateIndex,
                uint32_t mode = kStereo) {
    return 0xFFE00000u | versionBits << 19 | layerBits << 17 | 1u << 16 | bitrateIndex << 12 |
           rateIndex << 10 | mode << 6;
}

// A record as detection leaves an MPEG file, so that a reset shows.
CAudioFileInfo Detected() {
    CAudioFileInfo info;
    info.m_nType = kTypeMpeg;
    return info;
}

// kbit/s for bit-rate indices 1 to 14, from ISO/IEC 11172-3 (MPEG-1) and
// ISO/IEC 13818-3 (the lower sampling frequencies, shared by MPEG-2.5).
constexpr uint32_t kMpeg1LayerI[14] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr uint32_t kMpeg1LayerII[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint32_t kMpeg1LayerIII[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint32_t kLowRateLayerI[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr uint32_t kLowRateLayerIIAndIII[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// versionBits and layerBits build the header; version and layer are the numbers the record must
// hold afterwards. kbps must point to 14 entries, as the test reads them all.
struct BitrateColumn {
    const char* name;
    uint32_t versionBits, layerBits;
    uint32_t version, layer;
    const uint32_t* kbps;
};

class BitrateTableTest : public testing::TestWithParam<BitrateColumn> {};

void PrintTo(const BitrateColumn& c, std::ostream* os) { *os << c.name; }

TEST_P(BitrateTableTest, MatchesTheStandardForEveryIndex) {
    const BitrateColumn& c = GetParam();
    for (uint32_t index = 1; index <= 14; ++index) {
        CAudioFileInfo info = Detected();
        // 1,000,000 bytes take 8000 / kbps seconds.
        const uint32_t seconds = info.DecodeMpegHeader(Header(c.versionBits, c.layerBits, index, 0), 1000000, 0, 0, 0);
        EXPECT_EQ(info.m_nBitrate, static_cast<int32_t>(c.kbps[index - 1])) << "index " << index;
        // Both sides drop the fraction: at 128 kbit/s, 62.5 s becomes 62.
        EXPECT_EQ(seconds, 8000 / c.kbps[index - 1]) << "index " << index;
        EXPECT_EQ(info.m_nVersion, c.version);
        EXPECT_EQ(info.m_nLayer, c.layer);
        EXPECT_EQ(info.GetType(), kTypeMpeg);
    }
    // Index 0 means free format and 15 is not allowed, so neither names a rate. Without Xing
    // counts to work one out, the header is refused and the type that detection set is reset.
    for (uint32_t index : {0u, 15u}) {
        CAudioFileInfo info = Detected();
        EXPECT_EQ(info.DecodeMpegHeader(Header(c.versionBits, c.layerBits, index, 0), 1000000, 0, 0, 0), 0u);
        EXPECT_EQ(info.GetType(), kTypeNone) << "index " << index << " has no bit rate";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, BitrateTableTest,
    testing::Values(BitrateColumn{"Mpeg1LayerI", kMpeg1, kLayerI, 1, 1, kMpeg1LayerI},
                    BitrateColumn{"Mpeg1LayerII", kMpeg1, kLayerII, 1, 2, kMpeg1LayerII},
                    BitrateColumn{"Mpeg1LayerIII", kMpeg1, kLayerIII, 1, 3, kMpeg1LayerIII},
                    BitrateColumn{"Mpeg2LayerI", kMpeg2, kLayerI, 2, 1, kLowRateLayerI},
                    BitrateColumn{"Mpeg2LayerII", kMpeg2, kLayerII, 2, 2, kLowRateLayerIIAndIII},
                    BitrateColumn{"Mpeg2LayerIII", kMpeg2, kLayerIII, 2, 3, kLowRateLayerIIAndIII},
                    BitrateColumn{"Mpeg25LayerI", kMpeg25, kLayerI, 3, 1, kLowRateLayerI},
                    BitrateColumn{"Mpeg25LayerII", kMpeg25, kLayerII, 3, 2, kLowRateLayerIIAndIII},
                    BitrateColumn{"Mpeg25LayerIII", kMpeg25, kLayerIII, 3, 3, kLowRateLayerIIAndIII}),
    [](const testing::TestParamInfo<BitrateColumn>& c) { return c.param.name; });

TEST(DecodeMpegHeader, TakesTheSampleRateOfTheVersion) {
    // Rows follow the versions array below and columns the rate index. Index 3 is reserved and
    // gives 0 Hz; bit-rate index 5 is valid, so the record still keeps its type.
    const uint32_t expected[3][4] = {
        {44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};
    const uint32_t versions[3] = {kMpeg1, kMpeg2, kMpeg25};
    for (int v = 0; v < 3; ++v) {
        for (uint32_t index = 0; index < 4; ++index) {
            CAudioFileInfo info = Detected();
            info.DecodeMpegHeader(Header(versions[v], kLayerIII, 5, index), 1000, 0, 0, 0);
            EXPECT_EQ(info.m_nSampleRate, expected[v][index]) << "version " << versions[v] << " index " << index;
            EXPECT_EQ(info.GetType(), kTypeMpeg) << "a reserved rate index alone refuses nothing";
        }
    }
}

TEST(DecodeMpegHeader, RefusesReservedVersionOrLayerWithoutXing) {
    // The plain 0 matters as well: the analysis decodes that value when an ID3v2 tag leaves no
    // room for a frame header.
    for (uint32_t header : {Header(kReservedVersion, kLayerIII, 9, 0), Header(kMpeg1, kReservedLayer, 9, 0),
                            Header(kMpeg25, kReservedLayer, 9, 0), 0u}) {
        CAudioFileInfo info = Detected();
        EXPECT_EQ(info.DecodeMpegHeader(header, 100000, 0, 0, 0), 0u);
        EXPECT_EQ(info.GetType(), kTypeNone) << std::hex << header;
        EXPECT_EQ(info.m_nVersion, 0u);
    }
}

TEST(DecodeMpegHeader, AcceptsAReservedVersionWithAUsableXingTag) {
    CAudioFileInfo info = Detected();
    // After the header come the file size, then the sample rate, frame count and byte count of the
    // tag. 400 bytes per frame × 44100 ÷ 144 is 122,500 bit/s. The duration uses this unrounded
    // rate, 32,000,000 ÷ 122,500 = 261 s; the stored 122 kbit/s would give 262.
    EXPECT_EQ(info.DecodeMpegHeader(Header(kReservedVersion, kLayerIII, 9, 0), 4000000, 44100, 10000, 4000000), 261u);
    EXPECT_EQ(info.GetType(), kTypeMpeg);
    EXPECT_EQ(info.m_nVersion, 0u) << "a reserved version names none";
    EXPECT_EQ(info.m_nLayer, 0u);
    EXPECT_EQ(info.m_nBitrate, 122);
    EXPECT_EQ(info.m_nSampleRate, 44100u);
}

// samples, frames and bytes are passed on as the tag's values, where samples is a rate in Hz. An
// expected kbps of 0 marks a header that must be refused.
struct XingCase {
    const char* name;
    uint32_t header;
    uint32_t samples, frames, bytes;
    int32_t kbps;
    uint32_t seconds;  // of 4,000,000 bytes
    uint32_t rateHz;
};

class XingBitrateTest : public testing::TestWithParam<XingCase> {};

void PrintTo(const XingCase& c, std::ostream* os) { *os << c.name; }

TEST_P(XingBitrateTest, ComesFromTheCountsAndTheSamplesPerFrame) {
    const XingCase& c = GetParam();
    CAudioFileInfo info = Detected();
    EXPECT_EQ(info.DecodeMpegHeader(c.header, 4000000, c.samples, c.frames, c.bytes), c.seconds);
    EXPECT_EQ(info.m_nBitrate, c.kbps);
    EXPECT_EQ(info.m_nSampleRate, c.rateHz);
    // In UnderOneBytePerFrame, 9 bytes over 10 frames divide to 0, so the rate is 0 and the record
    // is reset, its sample rate included.
    EXPECT_EQ(info.GetType(), c.kbps == 0 ? kTypeNone : kTypeMpeg);
}

// The divisor in these sums is the samples per frame over 8 bits: 1152 gives 144, 576 gives 72 and
// 384 gives 48. MPEG-2 Layer II keeps 1152, so its result is half that of Layer III for the same
// counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, XingBitrateTest,
    testing::Values(
        XingCase{"NoTag", Header(kMpeg1, kLayerIII, 9, 0), 0, 0, 0, 128, 250, 44100},
        // 400 bytes per frame of 1152 samples: 122,500 bit/s.
        XingCase{"Mpeg1LayerIII", Header(kMpeg1, kLayerIII, 9, 0), 44100, 10000, 4000000, 122, 261, 44100},
        XingCase{"Mpeg1LayerII", Header(kMpeg1, kLayerII, 9, 0), 44100, 10000, 4000000, 122, 261, 44100},
        // 384 samples per frame: 400 × 44100 ÷ 48 = 367,500 bit/s.
        XingCase{"Mpeg1LayerI", Header(kMpeg1, kLayerI, 9, 0), 44100, 10000, 4000000, 367, 87, 44100},
        // 576 samples per Layer III frame: 200 × 22050 ÷ 72 = 61,250 bit/s.
        XingCase{"Mpeg2LayerIII", Header(kMpeg2, kLayerIII, 9, 0), 22050, 10000, 2000000, 61, 522, 22050},
        XingCase{"Mpeg2LayerII", Header(kMpeg2, kLayerII, 9, 0), 22050, 10000, 2000000, 30, 1044, 22050},
        XingCase{"Mpeg25LayerIII", Header(kMpeg25, kLayerIII, 9, 2), 8000, 1000, 100000, 11, 2880, 8000},
        XingCase{"FreeFormat", Header(kMpeg1, kLayerIII, 0, 0), 44100, 10000, 4000000, 122, 261, 44100},
        // The table rate stays, but the samples value still names the rate.
        XingCase{"NoFrames", Header(kMpeg1, kLayerIII, 9, 0), 48000, 0, 4000000, 128, 250, 48000},
        XingCase{"NoBytes", Header(kMpeg1, kLayerIII, 9, 0), 48000, 10000, 0, 128, 250, 48000},
        XingCase{"UnderOneBytePerFrame", Header(kMpeg1, kLayerIII, 9, 0), 44100, 10, 9, 0, 0, 0},
        // 4294967295 × 48000 ÷ 144 wraps in 32 bits; it saturates instead.
        XingCase{"HugeCounts", Header(kMpeg1, kLayerIII, 9, 1), 48000, 1, 0xFFFFFFFF, 4294967, 0, 48000}),
    [](const testing::TestParamInfo<XingCase>& c) { return c.param.name; });

TEST(DecodeMpegHeader, CountsTheBitsOfTheLengthIn64Bits) {
    CAudioFileInfo info = Detected();
    // 8 kbit/s: 4294967295 × 8 bits wrap in 32 bits.
    EXPECT_EQ(info.DecodeMpegHeader(Header(kMpeg2, kLayerIII, 1, 0), 0xFFFFFFFF, 0, 0, 0), 4294967u);
}

// An MPEG file made of a frame header, zeros and an optional Xing tag.
std::vector<uint8_t> MpegHead(uint32_t header, size_t bytes = 64) {
    std::vector<uint8_t> out;
    PutBe32(out, header);
    // The zeros hold no further header, so the first frame alone decides the result. The default
    // of 64 bytes is the least that gets analysed.
    out.resize(bytes, 0);
    return out;
}

std::vector<uint8_t> XingTag(uint32_t frames, uint32_t bytes) {
    // The flags value 3 says that the frame count and the byte count are both present. They follow
    // in that order, big-endian, which makes the tag 16 bytes long.
    std::vector<uint8_t> tag = {'X', 'i', 'n', 'g', 0, 0, 0, 3};
    PutBe32(tag, frames);
    PutBe32(tag, bytes);
    return tag;
}

// The size field and the real body length are given separately, so a test can build a tag whose
// size does not match its content. sizeBytes must hold four bytes to complete the 10-byte tag
// header.
std::vector<uint8_t> Id3Tag(const std::vector<uint8_t>& sizeBytes, size_t bodyBytes) {
    std::vector<uint8_t> out = {'I', 'D', '3', 4, 0, 0};
    out.insert(out.end(), sizeBytes.begin(), sizeBytes.end());
    out.resize(out.size() + bodyBytes, 0);
    return out;
}

TEST(MpegAnalysis, NeedsAtLeast64Bytes) {
    const CAudioFileInfo short63 = ProbeBytes(MpegHead(Header(kMpeg1, kLayerIII, 9, 0), 63));
    EXPECT_EQ(short63.GetType(), kTypeMpeg) << "accepted, but not analysed";
    EXPECT_EQ(short63.m_nVersion, 0u);
    EXPECT_EQ(short63.m_nBitrate, 0);
    // Version 0 and layer 0 add no text, but mode 0 is a valid mode and still reads Stereo.
    EXPECT_EQ(short63.m_strInfo, "Stereo | 0kbps | 0Hz | 0.00Mb | 0:00");

    const CAudioFileInfo full64 = ProbeBytes(MpegHead(Header(kMpeg1, kLayerIII, 9, 0), 64));
    EXPECT_EQ(full64.m_strInfo, "MPEG1 Layer 3 | Stereo | 128kbps | 44100Hz | 0.00Mb | 0:00");
}

TEST(MpegAnalysis, ReadsTheFirstFrameAndItsXingTag) {
    const uint32_t header = Header(kMpeg1, kLayerIII, 9, 0);
    // The second argument is the length of the file, far more than the bytes given: 4,000,000 × 8
    // ÷ 128,000 is 250 s, shown as 4:10.
    const CAudioFileInfo plain = ProbeBytes(MpegHead(header), 4000000);
    EXPECT_EQ(plain.m_strInfo, "MPEG1 Layer 3 | Stereo | 128kbps | 44100Hz | 3.81Mb | 4:10");
    EXPECT_EQ(plain.m_nChannels, 2);

    std::vector<uint8_t> tagged = MpegHead(header);
    // In an MPEG-1 stereo frame the tag stands after 4 header bytes and 32 bytes of side
    // information. Its counts change the rate to 122 kbit/s and the time to 261 s, shown as 4:21.
    Overwrite(tagged, 4 + 32, XingTag(10000, 4000000));
    const CAudioFileInfo vbr = ProbeBytes(tagged, 4000000);
    EXPECT_EQ(vbr.m_strInfo, "MPEG1 Layer 3 | Stereo | 122kbps | 44100Hz | 3.81Mb | 4:21");
}

TEST(MpegAnalysis, TakesTheXingSamplesValueFromTheVersionsRates) {
    struct Case {
        uint32_t header;
        size_t distance;
        uint32_t rateHz;
        int32_t kbps;  // of 1000 bytes per frame
    };
    // With 1000 bytes per frame the rate is 1000 × Hz ÷ 144, or ÷ 72 for Layer III of the lower
    // versions: 48000 gives 333 and 22050 gives 306. A sample rate taken from another version's
    // row would show in both checks.
    const Case cases[] = {
        {Header(kMpeg1, kLayerIII, 9, 1), 32, 48000, 333},
        {Header(kMpeg2, kLayerIII, 9, 0), 17, 22050, 306},
        {Header(kMpeg2, kLayerII, 9, 1), 17, 24000, 166},
        {Header(kMpeg25, kLayerIII, 9, 2, kMono), 9, 8000, 111},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = MpegHead(c.header);
        Overwrite(bytes, 4 + c.distance, XingTag(1000, 1000000));
        const CAudioFileInfo info = ProbeBytes(bytes);
        EXPECT_EQ(info.m_nSampleRate, c.rateHz) << std::hex << c.header;
        EXPECT_EQ(info.m_nBitrate, c.kbps) << std::hex << c.header;
    }
}

TEST(MpegAnalysis, TakesChannelsFromTheChannelMode) {
    // The bare 1 is joint stereo, which has two channels like every mode but mono.
    const uint32_t modes[4] = {kStereo, 1, kDual, kMono};
    const int32_t channels[4] = {2, 2, 2, 1};
    for (int i = 0; i < 4; ++i) {
        const CAudioFileInfo info = ProbeBytes(MpegHead(Header(kMpeg1, kLayerIII, 9, 0, modes[i])));
        EXPECT_EQ(info.m_nMode, static_cast<int32_t>(modes[i]));
        EXPECT_EQ(info.m_nChannels, channels[i]) << "mode " << modes[i];
    }
}

struct XingPlace {
    const char* name;
    uint32_t header;
    size_t distance;  // bytes after the end of the frame header
};

class XingPlaceTest : public testing::TestWithParam<XingPlace> {};

void PrintTo(const XingPlace& c, std::ostream* os) { *os << c.name; }

TEST_P(XingPlaceTest, IsLookedForOnlyAtItsDistance) {
    // A tag that is found shows itself by changing the bit rate. Its 1000 bytes per frame give 306
    // or 153 kbit/s, while index 9 of the tables gives 128 or 80, so the two cannot be confused.
    const int32_t tableKbps = ProbeBytes(MpegHead(GetParam().header, 100)).m_nBitrate;
    // Each header is tried with the tag at all three distances; a tag at another header's distance
    // must be ignored.
    for (size_t distance : {size_t{9}, size_t{17}, size_t{32}}) {
        std::vector<uint8_t> bytes = MpegHead(GetParam().header, 100);
        Overwrite(bytes, 4 + distance, XingTag(1000, 1000000));
        const bool found = ProbeBytes(bytes).m_nBitrate != tableKbps;
        EXPECT_EQ(found, distance == GetParam().distance) << "tag at " << distance;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Distances, XingPlaceTest,
    testing::Values(XingPlace{"Mpeg1Stereo", Header(kMpeg1, kLayerIII, 9, 0, kStereo), 32},
                    XingPlace{"Mpeg1Dual", Header(kMpeg1, kLayerIII, 9, 0, kDual), 32},
                    XingPlace{"Mpeg1Mono", Header(kMpeg1, kLayerIII, 9, 0, kMono), 17},
                    XingPlace{"Mpeg2Stereo", Header(kMpeg2, kLayerIII, 9, 0, kStereo), 17},
                    XingPlace{"Mpeg2Mono", Header(kMpeg2, kLayerIII, 9, 0, kMono), 9},
                    XingPlace{"Mpeg25Mono", Header(kMpeg25, kLayerIII, 9, 0, kMono), 9}),
    [](const testing::TestParamInfo<XingPlace>& c) { return c.param.name; });

TEST(MpegAnalysis, SkipsAnId3v2Tag) {
    // Size bytes 00 00 02 01: 257 bytes after the 10-byte tag header.
    std::vector<uint8_t> bytes = Id3Tag({0, 0, 2, 1}, 257);
    const std::vector<uint8_t> frame = MpegHead(Header(kMpeg2, kLayerIII, 1, 0), 4999);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    const CAudioFileInfo info = ProbeBytes(bytes);
    EXPECT_EQ(info.m_nVersion, 2u);
    EXPECT_EQ(info.m_nBitrate, 8);
    // 4999 bytes at 1000 bytes/s; the whole file (5266 bytes) would give 5.
    EXPECT_EQ(info.m_nDuration, 4u);
}

TEST(MpegAnalysis, RefusesATagThatLeavesNoRoomForAFrame) {
    const std::vector<uint8_t> frame = MpegHead(Header(kMpeg1, kLayerIII, 9, 0), 5);
    // The room needed is the tag's body plus 14 bytes, 10 for the tag header and 4 for the frame
    // header, and the file must be longer than that sum.
    std::vector<uint8_t> fits = Id3Tag({0, 0, 0, 100}, 100);
    fits.insert(fits.end(), frame.begin(), frame.end());  // 115 bytes: 100 + 14 < 115
    EXPECT_EQ(ProbeBytes(fits).m_nBitrate, 128);

    std::vector<uint8_t> tight = fits;
    tight.pop_back();  // 114 bytes: the header is taken as 0, which decodes to nothing
    EXPECT_EQ(ProbeBytes(tight).GetType(), kTypeNone);

    // With all bits set, the size reaches far past the end of the file. The padding to 200 bytes
    // keeps the 64-byte minimum from being the reason for the refusal.
    std::vector<uint8_t> hostile = Id3Tag({0xFF, 0xFF, 0xFF, 0xFF}, 0);
    hostile.insert(hostile.end(), frame.begin(), frame.end());
    hostile.resize(200, 0);
    EXPECT_EQ(ProbeBytes(hostile).GetType(), kTypeNone);
}

TEST(MpegAnalysis, IgnoresAXingTagCutOffByTheEndOfTheFile) {
    // A 20-byte ID3v2 tag, then the frame header and its Xing tag 32 bytes on.
    std::vector<uint8_t> bytes = Id3Tag({0, 0, 0, 20}, 20);
    const size_t frameStart = bytes.size();
    const std::vector<uint8_t> frame = MpegHead(Header(kMpeg1, kLayerIII, 9, 0), 4 + 32);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    // The tag begins where the bytes built so far end, so it forms the last 16 bytes of the file
    // and removing one byte cuts into its byte count.
    Overwrite(bytes, frameStart + 4 + 32, XingTag(1000, 1000000));
    // 1000 bytes per frame: 306,250 bit/s.
    EXPECT_EQ(ProbeBytes(bytes).m_nBitrate, 306) << "a whole tag counts";

    bytes.pop_back();  // the last byte of the byte count lies past the end
    EXPECT_EQ(ProbeBytes(bytes).m_nBitrate, 128);
}

TEST(MpegAnalysis, SaturatesADurationBeyondTheCount) {
    // 8 kbit/s over 4294967295 bytes (the file is longer still): 4,294,967 s,
    // more than the count of ten-thousandths holds.
    const CAudioFileInfo info = ProbeBytes(MpegHead(Header(kMpeg2, kLayerIII, 1, 0)), uint64_t{5} << 30);
    // In 32 bits, 4294967295 ten-thousandths are 429496 whole seconds, or 7158 minutes and 16
    // seconds. The size is capped in the same way, so 5 GiB shows as 4095.99Mb.
    EXPECT_EQ(info.m_nDuration, 429496u);
    EXPECT_EQ(info.m_strInfo, "MPEG2 Layer 3 | Stereo | 8kbps | 22050Hz | 4095.99Mb | 7158:16");
}

TEST(MpegAnalysis, ReadsEncodedFiles) {
    const TempDir dir;
    const std::string stereo = dir.file("stereo.mp3");
    WriteMp3(stereo, Sine(440, 0.5, 44100, 3 * 44100, 2), 44100, 2, 128);
    const CAudioFileInfo a = ProbePath(stereo);
    // Searching backwards from position 0 tests for a prefix. 3 s at 128 kbit/s are about 48,000
    // bytes, hence 0.04Mb.
    EXPECT_EQ(a.m_strInfo.rfind("MPEG1 Layer 3 | Joint Stereo | 128kbps | 44100Hz | 0.04Mb | 0:03", 0), 0u)
        << a.m_strInfo;

    const std::string mono = dir.file("mono.mp3");
    WriteMp3(mono, Sine(440, 0.5, 22050, 2 * 22050, 1), 22050, 1, 64);
    const CAudioFileInfo b = ProbePath(mono);
    // The size is left out of this prefix; MPEG2 follows from the 22050 Hz rate, which MPEG-1 does
    // not have.
    EXPECT_EQ(b.m_strInfo.rfind("MPEG2 Layer 3 | Mono | 64kbps | 22050Hz | ", 0), 0u) << b.m_strInfo;
    EXPECT_EQ(b.m_nChannels, 1);
    EXPECT_EQ(b.m_nDuration, 2u);
}

// A stream of frames one after another, each a header with the bit-rate index
// given and a zero body; frame lengths as ISO/IEC 11172-3 and 13818-3 give them.
struct FrameRun {
    uint32_t bitrateIndex;
    int count;
};

// The frame length comes from ParseMpegFrame, itself under test here, so the table in the
// ParseMpegFrame test is what ties these files to the standard. A run needs a usable bit-rate
// index from 1 to 14, because the result is dereferenced without a check.
std::vector<uint8_t> Frames(uint32_t versionBits, const std::vector<FrameRun>& runs) {
    std::vector<uint8_t> out;
    for (const FrameRun& run : runs) {
        const uint32_t header = Header(versionBits, kLayerIII, run.bitrateIndex, 0);
        const std::optional<MpegFrame> frame = ParseMpegFrame(header);
        for (int i = 0; i < run.count; ++i) {
            const size_t start = out.size();
            PutBe32(out, header);
            // The length includes the four header bytes already written, so it is added to the
            // start and the next header lands right behind the frame.
            out.resize(start + frame->bytes, 0);
        }
    }
    return out;
}

TEST(ParseMpegFrame, GivesTheLengthAndSamplesOfTheFrame) {
    struct Case {
        uint32_t header;
        uint32_t bytes, samples, rateHz, kbps;
    };
    const uint32_t padded = 1u << 9;
    // Lengths drop the fraction before padding is added: 144 × 128000 ÷ 44100 is 417.96, so 417
    // bytes, or 418 with the padding bit. MPEG-2 Layer III has half the samples and uses 72: 72 ×
    // 64000 ÷ 22050 gives 208.
    const Case cases[] = {
        {Header(kMpeg1, kLayerIII, 9, 0), 417, 1152, 44100, 128},
        {Header(kMpeg1, kLayerIII, 9, 0) | padded, 418, 1152, 44100, 128},
        {Header(kMpeg1, kLayerIII, 14, 1), 960, 1152, 48000, 320},
        {Header(kMpeg1, kLayerII, 12, 2), 1152, 1152, 32000, 256},
        // Layer I counts slots of four bytes: (12 × 448000 ÷ 44100 + 1) × 4.
        {Header(kMpeg1, kLayerI, 14, 0) | padded, 488, 384, 44100, 448},
        {Header(kMpeg2, kLayerIII, 8, 0), 208, 576, 22050, 64},
        {Header(kMpeg2, kLayerII, 8, 0), 417, 1152, 22050, 64},
        {Header(kMpeg25, kLayerIII, 1, 2), 72, 576, 8000, 8},
    };
    for (const Case& c : cases) {
        const std::optional<MpegFrame> frame = ParseMpegFrame(c.header);
        ASSERT_TRUE(frame) << std::hex << c.header;
        EXPECT_EQ(frame->bytes, c.bytes) << std::hex << c.header;
        EXPECT_EQ(frame->samples, c.samples) << std::hex << c.header;
        EXPECT_EQ(frame->rateHz, c.rateHz) << std::hex << c.header;
        EXPECT_EQ(frame->kbps, c.kbps) << std::hex << c.header;
    }
    // A length needs a bit rate and a sample rate, so free format and rate index 3 are refused
    // here, though DecodeMpegHeader can accept both. The last header has its top sync bit cleared.
    for (uint32_t unusable : {Header(kMpeg1, kLayerIII, 0, 0), Header(kMpeg1, kLayerIII, 15, 0),
                              Header(kMpeg1, kLayerIII, 9, 3), Header(kReservedVersion, kLayerIII, 9, 0),
                              Header(kMpeg1, kReservedLayer, 9, 0), Header(kMpeg1, kLayerIII, 9, 0) & 0x7FFFFFFF}) {
        EXPECT_FALSE(ParseMpegFrame(unusable)) << std::hex << unusable;
    }
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tag is put into a full 128 kbit/s frame, so the frames added behind it start where its
// length says. VBRI stores the byte count before the frame count, the reverse of Xing and of the
// parameters here.
std::vector<uint8_t> VbriFrame(uint32_t frames, uint32_t bytes) {
    std::vector<uint8_t> out = Frames(kMpeg1, {{9, 1}});
    std::vector<uint8_t> tag = {'V', 'B', 'R', 'I', 0, 1, 0, 0, 0, 75};
    PutBe32(tag, bytes);
    PutBe32(tag, frames);
    Overwrite(out, 4 + 32, tag);
    return out;
}

struct VariableCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t seconds;
    int32_t kbps;
};

class VariableBitrateTest : public testing::TestWithParam<VariableCase> {};

// Without this, a failing case would print its whole file, which can be over a million bytes.
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name; }

// With a changing rate the duration is frames × samples ÷ Hz, and the bit rate is the average of
// the bytes over that time.
TEST_P(VariableBitrateTest, TakesTheDurationFromTheFrames) {
    const CAudioFileInfo info = ProbeBytes(GetParam().bytes);
    EXPECT_EQ(info.GetType(), kTypeMpeg);
    EXPECT_EQ(info.m_nDuration, GetParam().seconds);
    EXPECT_EQ(info.m_nBitrate, GetParam().kbps);
}

// MPEG-1 Layer III at 44100 Hz: index 9 is 128 kbit/s in frames of 417
// bytes, index 11 192 kbit/s in 626, index 1 32 kbit/s in 104; a frame plays
// 1152 samples.
const std::vector<uint8_t> kAlternating = Frames(kMpeg1, {{9, 1}, {11, 1}, {9, 1}, {11, 1}}), kConstant =
    Frames(kMpeg1, {{9, 2000}});
// In QuietStart and ChangeAtTheEnd the first run is 208,000 and 249,783 bytes long, so the rate
// changes within the first 256 KiB; a longer run would make the file count as constant.
// ChangeAtTheEnd lasts 15 s by either reading, so there only 127 instead of 128 shows that frames
// were counted. The Vbri file holds just five frames, so its 52 s must come from the tag, while a
// tag with 0 frames is ignored.
INSTANTIATE_TEST_SUITE_P(
    Files, VariableBitrateTest,
    testing::Values(
        // 2000 frames, 834,000 bytes: today's reading of the first header.
        VariableCase{"Constant", kConstant, 834000 * 8 / 128000, 128},
        VariableCase{"ConstantThenId3v1", Concat(kConstant, Concat({'T', 'A', 'G'}, std::vector<uint8_t>(125, 0))),
                     834128 * 8 / 128000, 128},
        // 500 + 1500 frames: 2000 × 1152 ÷ 44100 = 52.2 s; 1,147,500 bytes
        // in that time are 175,710 bit/s.
        VariableCase{"TwoRates", Frames(kMpeg1, {{9, 500}, {11, 1500}}), 52, 175},
        // 250,409 bytes in 15.7 s.
        VariableCase{"ChangeAtTheEnd", Frames(kMpeg1, {{9, 599}, {11, 1}}), 15, 127},
        // 104 bytes × 2000 frames of silence, then the music.
        VariableCase{"QuietStart", Frames(kMpeg1, {{1, 2000}, {11, 400}}), 62, 58},
        // Damage after the rate has changed: the count goes on at the next header.
        VariableCase{"DamageBetweenFrames",
                     Concat(Concat(Frames(kMpeg1, {{9, 1}, {11, 999}}), std::vector<uint8_t>(333, 0x55)),
                            Frames(kMpeg1, {{9, 1000}})),
                     52, 159},
        VariableCase{"Id3v2First", Concat(Id3Tag({0, 0, 0, 100}, 100), Frames(kMpeg1, {{9, 500}, {11, 1500}})), 52,
                     175},
        // MPEG-2 Layer III at 22050 Hz: 576 samples; 64 kbit/s in 208 bytes, 32 in 104.
        VariableCase{"Mpeg2", Frames(kMpeg2, {{8, 500}, {4, 500}}), 26, 47},
        // The VBRI header's counts: 2000 frames of 1152 samples, 1,000,000 bytes.
        VariableCase{"Vbri", Concat(VbriFrame(2000, 1000000), kAlternating), 52, 153},
        VariableCase{"VbriWithoutFrames", Concat(VbriFrame(0, 1000000), kConstant), 834417 * 8 / 128000, 128}),
    [](const testing::TestParamInfo<VariableCase>& c) { return c.param.name; });

TEST(MpegAnalysis, TakesAConstantStartAsAConstantFile) {
    // The first 256 KiB decide: 700 frames of 417 bytes (291,900), then another rate.
    const CAudioFileInfo info = ProbeBytes(Frames(kMpeg1, {{9, 700}, {11, 700}}));
    EXPECT_EQ(info.m_nBitrate, 128);
    // All 730,100 bytes are taken at 128 kbit/s, which gives 45 s; counting the 1400 frames would
    // give 36.
    EXPECT_EQ(info.m_nDuration, (700u * 417 + 700 * 626) * 8 / 128000);
}

TEST(MpegAnalysis, LeavesAFileWithAXingTagToItsTag) {
    std::vector<uint8_t> bytes = Frames(kMpeg1, {{9, 1000}, {11, 1000}});
    // The tag's counts differ from the real 2000 frames on purpose: counting those would give 159
    // kbit/s, so 122 shows that the tag decided.
    Overwrite(bytes, 4 + 32, XingTag(10000, 4000000));
    EXPECT_EQ(ProbeBytes(bytes).m_nBitrate, 122);
}

}  // namespace
}  // namespace zel::test
