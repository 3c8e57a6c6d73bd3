// Ogg Vorbis: values from real encoded files, release names from the vendor string,
// chained and broken streams.
#include "analysis/AudioFileInfo.h"
#include "analysis/InputFile.h"
#include "analysis/VorbisLength.h"

#include "tests/analysis/ProbeHelpers.h"
#include "tests/support/FfmpegEncode.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <functional>
#include <optional>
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

// Starts `sync` over the whole file, ready to give out its pages.
void SyncOver(ogg_sync_state& sync, const Bytes& file) {
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
}

// Passes every page of an Ogg file through `edit` (page number from 0) and
// sets its checksum again, so that an edit is seen as content, not damage.
Bytes EditPages(const Bytes& file, const std::function<void(ogg_page&, int)>& edit) {
    ogg_sync_state sync;
    SyncOver(sync, file);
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

// The packets of a one-stream Ogg file laid out again in pages of about
// `fillBytes` bytes, the granule positions carried as they come out. With
// `headersAlone` false, audio packets share the last header page.
Bytes Repage(const Bytes& file, long fillBytes, bool headersAlone) {
    ogg_sync_state sync;
    SyncOver(sync, file);
    ogg_stream_state in;
    ogg_stream_state out;
    Bytes result;
    const auto append = [&result](const ogg_page& page) {
        result.insert(result.end(), page.header, page.header + page.header_len);
        result.insert(result.end(), page.body, page.body + page.body_len);
    };
    ogg_page page;
    ogg_packet packet;
    for (int packets = 0; ogg_sync_pageout(&sync, &page) == 1;) {
        if (packets == 0) {
            ogg_stream_init(&in, ogg_page_serialno(&page));
            ogg_stream_init(&out, ogg_page_serialno(&page));
        }
        ogg_stream_pagein(&in, &page);
        while (ogg_stream_packetout(&in, &packet) == 1) {
            ogg_stream_packetin(&out, &packet);
            ++packets;
            ogg_page made;
            if (packets == 1 || (packets == 3 && headersAlone)) {
                while (ogg_stream_flush(&out, &made)) append(made);
            }
            while (ogg_stream_pageout_fill(&out, &made, fillBytes)) append(made);
        }
    }
    ogg_page made;
    while (ogg_stream_flush(&out, &made)) append(made);
    ogg_stream_clear(&in);
    ogg_stream_clear(&out);
    ogg_sync_clear(&sync);
    return result;
}

Bytes Noise(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
    return bytes;
}

Bytes Joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What a full open through libvorbisfile reports.
struct LibraryView {
    double seconds;
    long bitsPerSecond;
    long channels;
    long rateHz;
    std::string vendor;
};

LibraryView OpenedByLibrary(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return {-1, -1, 0, 0, {}};
    const LibraryView view{ov_time_total(&file, -1), ov_bitrate(&file, -1), ov_info(&file, -1)->channels,
                           ov_info(&file, -1)->rate, ov_comment(&file, -1)->vendor};
    ov_clear(&file);
    return view;
}

// The page route's values after a header-only open of the file.
std::optional<VorbisLength> FromPages(const std::string& path) {
    InputFile input;
    OggVorbis_File file;
    if (!input.open(path) || ov_test_callbacks(input.stream(), &file, nullptr, 0, OV_CALLBACKS_NOCLOSE) != 0) {
        ADD_FAILURE() << path << " fails the header-only open";
        return std::nullopt;
    }
    const std::optional<VorbisLength> length = QuickVorbisLength(file, fileno(input.stream()), input.SizeBytes());
    ov_clear(&file);
    return length;
}

// Every audio page's granule position moved by `shift`, as in a stream cut
// out of a longer one (later) or one with samples trimmed off its start
// (earlier); the header pages keep their 0.
Bytes ShiftGranules(const Bytes& file, int64_t shift) {
    return EditPages(file, [shift](ogg_page& page, int) {
        const int64_t granule = ogg_page_granulepos(&page);
        if (granule <= 0) return;
        const auto shifted = static_cast<uint64_t>(granule + shift);
        for (int b = 0; b < 8; ++b) page.header[6 + b] = static_cast<uint8_t>(shifted >> (8 * b));
    });
}

struct LengthCase {
    const char* name;
    std::function<Bytes(const TempDir&)> make;
    bool fromPages;  // false: only the library's own search is sure of it
};

Bytes OggNoise(const TempDir& dir, double seconds, uint32_t rateHz, int channels) {
    return ReadBytes(OggFile(dir, "made.ogg", seconds, rateHz, channels));
}

Bytes OggSilence(const TempDir& dir, uint32_t frames) {
    const std::string path = dir.file("silence.ogg");
    WriteOgg(path, std::vector<int16_t>(frames * 2, 0), 44100, 2);
    return ReadBytes(path);
}

// The ffmpeg tool's muxer and, with "vorbis", its own encoder; empty when it
// cannot. Six channels are made this way too, as libvorbisenc leaks memory
// when it sets up more than two in this process.
Bytes FfmpegOgg(const TempDir& dir, const char* encoder, int channels = 2) {
    const std::string source = dir.file("source.wav");
    std::mt19937 rng(3);
    std::vector<int16_t> samples = Sine(330, 0.3, 44100, 44100 * 3, channels);
    for (int16_t& sample : samples) sample = static_cast<int16_t>(sample + static_cast<int32_t>(rng() % 2000) - 1000);
    WriteWave16(source, samples, 44100, channels);
    const std::string target = dir.file(std::string(encoder) + ".ogg");
    return FfmpegEncode(source, target, encoder, "-strict -2") ? ReadBytes(target) : Bytes();
}

// The probe reports what a full open of the library reports, through the
// page route wherever it is sure and through the library's search elsewhere.
TEST(OggAnalysis, ReportsTheLibrarysLengthAndBitRateForEveryLayout) {
    const std::function<Bytes(const TempDir&)> stereo = [](const TempDir& dir) { return OggNoise(dir, 3, 44100, 2); };
    const LengthCase cases[] = {
        {"stereo 44.1 kHz", stereo, true},
        {"mono 8 kHz", [](const TempDir& dir) { return OggNoise(dir, 2.5, 8000, 1); }, true},
        {"6 channels", [](const TempDir& dir) { return FfmpegOgg(dir, "libvorbis", 6); }, true},
        {"stereo 96 kHz", [](const TempDir& dir) { return OggNoise(dir, 1.2, 96000, 2); }, true},
        {"silence", [](const TempDir& dir) { return OggSilence(dir, 44100 * 4); }, true},
        {"one audio page", [](const TempDir& dir) { return OggSilence(dir, 2000); }, true},
        {"garbage after the last page", [&](const TempDir& dir) { return Joined(stereo(dir), Noise(3000, 1)); }, true},
        {"more garbage than the first tail read",
         [&](const TempDir& dir) { return Joined(stereo(dir), Noise(20000, 2)); }, true},
        {"last page cut short",
         [&](const TempDir& dir) {
             Bytes bytes = stereo(dir);
             bytes.resize(bytes.size() - 40);
             return bytes;
         },
         true},
        {"granules start late", [&](const TempDir& dir) { return ShiftGranules(stereo(dir), 100000); }, true},
        {"samples trimmed off the start", [&](const TempDir& dir) { return ShiftGranules(stereo(dir), -700); }, true},
        {"small pages", [&](const TempDir& dir) { return Repage(stereo(dir), 300, true); }, true},
        {"pages of 60 KB",
         [](const TempDir& dir) { return Repage(OggNoise(dir, 8, 44100, 2), 60000, true); }, true},
        {"ffmpeg with libvorbis", [](const TempDir& dir) { return FfmpegOgg(dir, "libvorbis"); }, true},
        {"ffmpeg's own encoder", [](const TempDir& dir) { return FfmpegOgg(dir, "vorbis"); }, true},
        {"audio on the last header page", [&](const TempDir& dir) { return Repage(stereo(dir), 4000, false); }, false},
        {"garbage past the library's first step",
         [&](const TempDir& dir) { return Joined(stereo(dir), Noise(70000, 3)); }, false},
        {"chained",
         [&](const TempDir& dir) {
             const Bytes second = EditPages(OggNoise(dir, 1, 22050, 1), [](ogg_page& page, int) { page.header[14] ^= 0x5A; });
             return Joined(stereo(dir), second);
         },
         false},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const Bytes bytes = c.make(dir);
        if (bytes.empty()) continue;  // the ffmpeg tool lacks the encoder
        const std::string path = MakeFile(dir, "case.ogg", bytes);
        const LibraryView library = OpenedByLibrary(path);
        ASSERT_GT(library.seconds, 0);

        const std::optional<VorbisLength> pages = FromPages(path);
        EXPECT_EQ(pages.has_value(), c.fromPages);
        if (pages) {
            EXPECT_EQ(pages->seconds, library.seconds);
            EXPECT_EQ(pages->bitsPerSecond, library.bitsPerSecond);
        }

        const CAudioFileInfo info = ProbePath(path);
        EXPECT_EQ(info.GetType(), kTypeOgg);
        EXPECT_EQ(info.m_nDuration, static_cast<uint32_t>(library.seconds));
        EXPECT_EQ(info.m_nChannels, library.channels);
        EXPECT_EQ(info.m_nSampleRate, static_cast<uint32_t>(library.rateHz));
        if (library.bitsPerSecond >= 1000) {
            EXPECT_EQ(info.m_nBitrate, library.bitsPerSecond / 1000);
        }
        EXPECT_FALSE(info.m_strVendor.empty());
        EXPECT_NE(library.vendor.find(info.m_strVendor), std::string::npos) << library.vendor;
    }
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
