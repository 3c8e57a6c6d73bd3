// Ogg Vorbis: values from real encoded files, release names from the vendor string,
// chained and broken streams.
#include "analysis/AudioFileInfo.h"

#include "tests/analysis/ProbeHelpers.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <functional>
#include <random>

namespace zel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Noise rather than a tone: a tone codes into so few audio bytes that the
// library's average bit rate rounds to nothing.
std::string OggFile(const TempDir& dir, const std::string& name, double seconds, uint32_t rateHz = 8000,
                    int channels = 1, const std::string& vendor = std::string()) {
    std::mt19937 rng(1);
    std::vector<int16_t> noise(static_cast<size_t>(seconds * rateHz) * channels);
    for (int16_t& sample : noise) sample = static_cast<int16_t>(static_cast<int32_t>(rng() % 20000) - 10000);
    const std::string path = dir.file(name);
    WriteOgg(path, noise, rateHz, channels, 0.4f, vendor);
    return path;
}

// The average bit rate of the whole file in kbit/s, as the library reports it.
int32_t LibraryKbps(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return -1;
    const long bitsPerSecond = ov_bitrate(&file, -1);
    ov_clear(&file);
    return static_cast<int32_t>(bitsPerSecond / 1000);
}

// Passes every page of an Ogg file through `edit` (page number from 0) and
// sets its checksum again, so that an edit is seen as content, not damage.
Bytes EditPages(const Bytes& file, const std::function<void(ogg_page&, int)>& edit) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    Bytes out;
    ogg_page page;
    for (int index = 0; ogg_sync_pageout(&sync, &page) == 1; ++index) {
        edit(page, index);
        ogg_page_checksum_set(&page);
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
    return out;
}

struct VendorCase {
    const char* vendor;
    const char* shown;  // after "Ogg Vorbis "
    const char* vendorText;
    int32_t mode;
};

TEST(OggAnalysis, NamesTheReleaseFromTheVendorDate) {
    const VendorCase cases[] = {
        {"Xiph.Org libVorbis I 20000508", "Beta2", "20000508", 20000508},
        {"Xiph.Org libVorbis I 20001031", "Beta3", "20001031", 20001031},
        {"Xiph.Org libVorbis I 20010225", "Beta4", "20010225", 20010225},
        {"Xiph.Org libVorbis I 20010615", "RC1", "20010615", 20010615},
        {"Xiph.Org libVorbis I 20010813", "RC2", "20010813", 20010813},
        {"Xiph.Org libVorbis I 20011217", "RC3", "20011217", 20011217},
        {"Xiph.Org libVorbis I 20010616", "20010616", "20010616", 20010616},
        // The date stands before the release's nickname in current encoders.
        {"Xiph.Org libVorbis I 20200704 (Reducing Environment)", "20200704", "20200704", 20200704},
        {"Xiph.Org libVorbis I 20011217 (RC3 rebuilt 20)", "RC3", "20011217", 20011217},
        {"aoTuV 20110424 [20110424]", "20110424", "20110424", 20110424},
        // Runs of other lengths are no date.
        {"Encoder 123456789 x", "456789 x", "456789 x", 456789},
        {"Encoder 1234567 x", "234567 x", "234567 x", 234567},
        {"Lavf58.76.100", "8.76.100", "8.76.100", 8},
        {"short", "short", "short", 0},
        // Eight characters, nine bytes: the cut keeps the Ä whole.
        {"Encoder \xC3\x84nderung", "\xC3\x84nderung", "\xC3\x84nderung", 0},
    };
    const TempDir dir;
    for (const VendorCase& c : cases) {
        const CAudioFileInfo info = ProbePath(OggFile(dir, "v.ogg", 0.25, 8000, 1, c.vendor));
        EXPECT_EQ(info.GetType(), kTypeOgg) << c.vendor;
        EXPECT_EQ(info.m_strVendor, c.vendorText) << c.vendor;
        EXPECT_EQ(info.m_nMode, c.mode) << c.vendor;
        EXPECT_EQ(info.m_strInfo.rfind(std::string("Ogg Vorbis ") + c.shown + " | Mono | ", 0), 0u)
            << info.m_strInfo;
    }
}

TEST(OggAnalysis, ReportsTheStreamValuesAndTheLine) {
    const TempDir dir;
    const std::string path = OggFile(dir, "tone.ogg", 1.9, 16000, 2, "Xiph.Org libVorbis I 20011217");
    const CAudioFileInfo info = ProbePath(path);
    EXPECT_EQ(info.m_nChannels, 2);
    EXPECT_EQ(info.m_nSampleRate, 16000u);
    EXPECT_EQ(info.m_nDuration, 1u) << "1.9 s are truncated";
    const int32_t kbps = LibraryKbps(path);
    EXPECT_GT(kbps, 0);
    const std::string head = "Ogg Vorbis RC3 | Stereo | " + std::to_string(kbps) + "kbps | 16000Hz | 0.0";
    EXPECT_EQ(info.m_strInfo.rfind(head, 0), 0u) << info.m_strInfo;
    EXPECT_EQ(info.m_strInfo.substr(head.size() + 1), "Mb | 0:01");
}

// A tone of a quarter second codes into a few hundred audio bytes, under
// 1 kbit/s by the library's average.
TEST(OggAnalysis, ShowsTheNominalBitRateWhereTheAverageComesToNothing) {
    const TempDir dir;
    const std::string path = dir.file("short.ogg");
    WriteOgg(path, Sine(440, 0.5, 8000, 2000, 1), 8000, 1);
    ASSERT_EQ(LibraryKbps(path), 0);
    OggVorbis_File file;
    ASSERT_EQ(ov_fopen(path.c_str(), &file), 0);
    const long nominal = ov_info(&file, -1)->bitrate_nominal;
    ov_clear(&file);
    ASSERT_GT(nominal, 1000);
    EXPECT_EQ(ProbePath(path).m_nBitrate, nominal / 1000);
}

TEST(OggAnalysis, LeavesNoPointerIntoTheClosedStream) {
    const TempDir dir;
    CAudioFileInfo copy;
    {
        const CAudioFileInfo info = ProbePath(OggFile(dir, "a.ogg", 0.5));
        copy = info;
    }
    EXPECT_EQ(copy.m_vorbisInfo.channels, 1);
    EXPECT_EQ(copy.m_vorbisInfo.rate, 8000);
    EXPECT_EQ(copy.m_vorbisInfo.codec_setup, nullptr);
    EXPECT_EQ(copy.m_vorbisComment.vendor, nullptr);
    EXPECT_EQ(copy.m_vorbisComment.user_comments, nullptr);
    EXPECT_EQ(copy.m_vorbisComment.comment_lengths, nullptr);
    EXPECT_EQ(copy.m_vorbisFile.datasource, nullptr);
    EXPECT_EQ(copy.m_vorbisFile.vi, nullptr);
}

TEST(OggAnalysis, ReportsTheFirstLinkOfAChainedFile) {
    const TempDir dir;
    const Bytes first = ReadBytes(OggFile(dir, "1.ogg", 1.5, 8000, 1, "Xiph.Org libVorbis I 20010615"));
    // Each link of a chain needs its own serial number.
    const Bytes second = EditPages(ReadBytes(OggFile(dir, "2.ogg", 1.6, 16000, 2, "Xiph.Org libVorbis I 20011217")),
                                   [](ogg_page& page, int) { page.header[14] ^= 0x5A; });
    Bytes chain = first;
    chain.insert(chain.end(), second.begin(), second.end());
    const std::string path = MakeFile(dir, "chain.ogg", chain);

    const CAudioFileInfo info = ProbePath(path);
    EXPECT_EQ(info.GetType(), kTypeOgg);
    EXPECT_EQ(info.m_nChannels, 1);
    EXPECT_EQ(info.m_nSampleRate, 8000u);
    EXPECT_EQ(info.m_strVendor, "20010615");
    EXPECT_EQ(info.m_nDuration, 3u) << "1.5 s + 1.6 s";
    EXPECT_EQ(info.m_nBitrate, LibraryKbps(path));
}

TEST(OggAnalysis, RefusesBrokenHeaders) {
    const TempDir dir;
    const Bytes good = ReadBytes(OggFile(dir, "good.ogg", 0.5));
    // The identification packet's channel count (body byte 11) set to 0.
    const Bytes noChannels = EditPages(good, [](ogg_page& page, int index) {
        if (index == 0) page.body[11] = 0;
    });
    // Only the first page, the 58 bytes of the identification header.
    const Bytes cut(good.begin(), good.begin() + 58);
    Bytes damaged = good;
    damaged[40] ^= 0xFF;  // fails the first page's checksum

    const std::pair<const char*, const Bytes*> files[] = {
        {"no channels", &noChannels}, {"identification only", &cut}, {"damaged", &damaged}};
    for (const auto& [name, bytes] : files) EXPECT_EQ(ProbeBytes(*bytes).GetType(), kTypeNone) << name;
    ASSERT_EQ(ProbeBytes(good).GetType(), kTypeOgg);
}

TEST(OggAnalysis, KeepsTheTypeWhenTheFileCannotBeAnalysed) {
    const TempDir dir;
    CAudioFileInfo info;
    info.m_strPath = MakeFile(dir, "not.ogg", Bytes(200, 0x42));
    info.DetectType(kTypeOgg);
    info.UpdateDuration(0);
    info.BuildInfoLine();
    EXPECT_EQ(info.GetType(), kTypeOgg);
    EXPECT_EQ(info.m_strInfo, "Ogg Vorbis  | Stereo | 0kbps | 0Hz | 0.00Mb | 0:00");
}

}  // namespace
}  // namespace zel::test
