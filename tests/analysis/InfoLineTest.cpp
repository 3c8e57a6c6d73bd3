// The information line composed from a record's fields.
#include "analysis/AudioFileInfo.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// Fills a record by hand, calls BuildInfoLine and compares the resulting text, so no file is read.
// The line opens with a part that depends on the type: version, layer and channel mode for MPEG,
// vendor and channels for Ogg, format tag and channels for WAVE, and nothing for other types. Bit
// rate, sample rate, size and duration follow for every type. The last test checks a side effect
// of the same call, the vendor date stored in an Ogg record's mode field.
struct LineCase {
    const char* name;
    int32_t type;
    uint32_t version, layer;
    int32_t mode, channels, kbps;
    uint32_t rateHz, sizeBytes, seconds;
    const char* vendor;
    const char* line;
};

class InfoLineTest : public testing::TestWithParam<LineCase> {};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of a failing
// case instead of the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

TEST_P(InfoLineTest, ComposesFormatPartAndCommonTail) {
    const LineCase& c = GetParam();
    CAudioFileInfo info;
    // Old text must be replaced: if the line were appended to it, every case would fail.
    info.m_strInfo = "stale";
    info.m_nType = c.type;
    info.m_nVersion = c.version;
    info.m_nLayer = c.layer;
    // The field's meaning depends on the type: for MPEG it is the channel mode (1 gives Joint
    // Stereo), for WAVE the format tag (1 gives Microsoft PCM, 6 Microsoft aLaw).
    info.m_nMode = c.mode;
    info.m_nChannels = c.channels;
    info.m_nBitrate = c.kbps;
    info.m_nSampleRate = c.rateHz;
    // Sizes are cut, not rounded, to hundredths of 1048576 bytes: 4784000 leaves 589696 after 4
    // whole units, and 589696 × 100 ÷ 1048576 is 56, so 4.56Mb.
    info.m_nFileSize = c.sizeBytes;
    // Minutes are not carried into hours, so 3661 s reads 61:01.
    info.m_nDuration = c.seconds;
    info.m_strVendor = c.vendor;
    info.BuildInfoLine();
    EXPECT_EQ(info.m_strInfo, c.line);
}

constexpr int32_t kMpeg = kTypeMpeg, kOgg = kTypeOgg, kWave = kTypeWave;

// The odd rows fix the edges: a WAVE record with 0 channels reads Stereo, as only 1 gives Mono,
// and an Ogg record without a vendor keeps the space before the empty name, hence two spaces
// before the separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoLineTest,
    testing::Values(
        LineCase{"Mpeg1JointStereo", kMpeg, 1, 3, 1, 2, 128, 44100, 4784000, 299, "",
                 "MPEG1 Layer 3 | Joint Stereo | 128kbps | 44100Hz | 4.56Mb | 4:59"},
        LineCase{"Mpeg2Mono", kMpeg, 2, 3, 3, 1, 64, 22050, 0, 0, "",
                 "MPEG2 Layer 3 | Mono | 64kbps | 22050Hz | 0.00Mb | 0:00"},
        LineCase{"Mpeg25LayerIDual", kMpeg, 3, 1, 2, 2, 32, 8000, 0, 0, "",
                 "MPEG2.5 Layer 1 | Dual Stereo | 32kbps | 8000Hz | 0.00Mb | 0:00"},
        LineCase{"Mpeg1LayerIIStereo", kMpeg, 1, 2, 0, 2, 192, 48000, 0, 0, "",
                 "MPEG1 Layer 2 | Stereo | 192kbps | 48000Hz | 0.00Mb | 0:00"},
        // Values outside the lists add nothing, not even a separator.
        LineCase{"MpegUnknownPieces", kMpeg, 0, 4, 4, 2, 1, 2, 0, 0, "", "1kbps | 2Hz | 0.00Mb | 0:00"},
        LineCase{"MpegNegativeMode", kMpeg, 1, 3, -1, 2, 1, 2, 0, 0, "", "MPEG1 Layer 3 | 1kbps | 2Hz | 0.00Mb | 0:00"},
        LineCase{"OggRc3", kOgg, 0, 0, 0, 2, 112, 44100, 3200000, 228, "20011217",
                 "Ogg Vorbis RC3 | Stereo | 112kbps | 44100Hz | 3.05Mb | 3:48"},
        LineCase{"OggOtherDate", kOgg, 0, 0, 0, 1, 80, 22050, 0, 0, "20040629",
                 "Ogg Vorbis 20040629 | Mono | 80kbps | 22050Hz | 0.00Mb | 0:00"},
        LineCase{"OggNoVendor", kOgg, 0, 0, 0, 1, 0, 0, 0, 0, "", "Ogg Vorbis  | Mono | 0kbps | 0Hz | 0.00Mb | 0:00"},
        LineCase{"WavePcm", kWave, 0, 0, 1, 2, 1411, 44100, 42336044, 240, "",
                 "Microsoft PCM | Stereo | 1411kbps | 44100Hz | 40.37Mb | 4:00"},
        LineCase{"WaveMono", kWave, 0, 0, 6, 1, 64, 8000, 0, 0, "",
                 "Microsoft aLaw | Mono | 64kbps | 8000Hz | 0.00Mb | 0:00"},
        LineCase{"WaveNoChannels", kWave, 0, 0, 0x55, 0, 0, 0, 0, 0, "",
                 "MPEG Layer 3 | Stereo | 0kbps | 0Hz | 0.00Mb | 0:00"},
        LineCase{"WaveUnknownTag", kWave, 0, 0, 0x0161, 2, 0, 0, 0, 0, "",
                 "Unknown Wave Format | Stereo | 0kbps | 0Hz | 0.00Mb | 0:00"},
        LineCase{"TypeNone", kTypeNone, 1, 3, 1, 2, 0, 0, 0, 0, "", "0kbps | 0Hz | 0.00Mb | 0:00"},
        LineCase{"TypeThree", 3, 1, 3, 1, 2, 0, 0, 0, 0, "", "0kbps | 0Hz | 0.00Mb | 0:00"},
        LineCase{"JustUnderOneMb", kTypeNone, 0, 0, 0, 0, 0, 0, 1048575, 0, "", "0kbps | 0Hz | 0.99Mb | 0:00"},
        LineCase{"OneMb", kTypeNone, 0, 0, 0, 0, 0, 0, 1048576, 0, "", "0kbps | 0Hz | 1.00Mb | 0:00"},
        LineCase{"UnderOneHundredth", kTypeNone, 0, 0, 0, 0, 0, 0, 10485, 0, "", "0kbps | 0Hz | 0.00Mb | 0:00"},
        LineCase{"LargestSize", kTypeNone, 0, 0, 0, 0, 0, 0, 4294967295, 0, "", "0kbps | 0Hz | 4095.99Mb | 0:00"},
        LineCase{"FiveSeconds", kTypeNone, 0, 0, 0, 0, 0, 0, 0, 5, "", "0kbps | 0Hz | 0.00Mb | 0:05"},
        LineCase{"OneMinute", kTypeNone, 0, 0, 0, 0, 0, 0, 0, 60, "", "0kbps | 0Hz | 0.00Mb | 1:00"},
        LineCase{"OneHour", kTypeNone, 0, 0, 0, 0, 0, 0, 0, 3600, "", "0kbps | 0Hz | 0.00Mb | 60:00"},
        LineCase{"HourMinuteSecond", kTypeNone, 0, 0, 0, 0, 0, 0, 0, 3661, "", "0kbps | 0Hz | 0.00Mb | 61:01"},
        // Numbers are written as signed 32-bit values.
        LineCase{"SignedNumbers", kTypeNone, 0, 0, 0, 0, -1, 0x80000000, 0, 0, "",
                 "-1kbps | -2147483648Hz | 0.00Mb | 0:00"}),
    [](const testing::TestParamInfo<LineCase>& c) { return c.param.name; });

TEST(InfoLine, StoresTheVendorDateOfAnOggRecord) {
    CAudioFileInfo info;
    info.m_nType = kTypeOgg;
    // The date is read as atoi would read it: leading space and sign are accepted, and text
    // without a leading number gives 0.
    for (const auto& [vendor, mode] : {std::pair{"20010813", 20010813}, std::pair{" +200108", 200108},
                                       std::pair{"-0000001", -1}, std::pair{"v1.0.1", 0}}) {
        info.m_strVendor = vendor;
        // The same record goes through every round, so the final 0 must overwrite the -1 stored
        // just before it.
        info.BuildInfoLine();
        EXPECT_EQ(info.m_nMode, mode) << vendor;
    }
    // A vendor that is no known date is shown as it stands, even when it stores 0.
    EXPECT_EQ(info.m_strInfo.rfind("Ogg Vorbis v1.0.1 | ", 0), 0u) << info.m_strInfo;
}

}  // namespace
}  // namespace zel::test
