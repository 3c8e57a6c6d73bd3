// Ogg Vorbis detection and analysis through libvorbisfile, and the encoder release names.
#include "analysis/AudioFileInfo.h"

#include "analysis/InputFile.h"
#include "analysis/Kbps.h"
#include "analysis/VorbisLength.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr size_t kVendorDateChars = 8;

struct ReleaseRow {
    int32_t vendorDate;  // YYYYMMDD at the end of the vendor string
    const char* name;
};

constexpr ReleaseRow kReleases[] = {
    {20000508, "Beta2"}, {20001031, "Beta3"}, {20010225, "Beta4"},
    {20010615, "RC1"},   {20010813, "RC2"},   {20011217, "RC3"},
};

// The last `count` characters of UTF-8 text (all of it when shorter); the cut
// never falls inside a multi-byte character.
std::string LastCharacters(const std::string& text, size_t count) {
    size_t begin = text.size();
    for (size_t chars = 0; chars < count && begin > 0; ++chars) {
        do {
            --begin;
        } while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80);
    }
    return text.substr(begin);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The encoder's date in a vendor string: its last run of exactly eight
// digits ("... 20200704 (Reducing Environment)"), else its last eight
// characters, as older encoders end with the date.
std::string VendorDate(const std::string& vendor) {
    size_t end = vendor.size();
    while (end > 0) {
        while (end > 0 && !IsDigit(vendor[end - 1])) --end;
        size_t begin = end;
        while (begin > 0 && IsDigit(vendor[begin - 1])) --begin;
        if (end - begin == kVendorDateChars) return vendor.substr(begin, kVendorDateChars);
        end = begin;
    }
    return LastCharacters(vendor, kVendorDateChars);
}

// When the stream's length needs the library's own search, it reads the last
// 64 KiB of the file in pieces that a smaller buffer would turn into a system
// call each.
constexpr size_t kStreamBufferBytes = 64 * 1024;

// The playing time and bit rate of the stream that ov_test opened from
// `file`, found the cheap way where that is sure, else by completing the
// library's open, which clears `vorbisFile` when it fails.
std::optional<zel::VorbisLength> StreamLength(OggVorbis_File* vorbisFile, const zel::InputFile& file) {
    if (auto length = zel::QuickVorbisLength(*vorbisFile, fileno(file.stream()), file.SizeBytes())) return length;
    if (ov_test_open(vorbisFile) != 0) return std::nullopt;
    return zel::VorbisLength{ov_time_total(vorbisFile, -1), ov_bitrate(vorbisFile, -1)};
}

// The library's playing time truncated to whole seconds; an error (negative)
// or a non-number gives 0.
uint64_t WholeSeconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint64_t>(seconds);
}

}  // namespace

// Detection reads every value at once: opening the stream unpacks its
// codebooks, which costs more than all the rest, so the analysis right after
// it takes the values instead of opening the file again.
bool CAudioFileInfo::DetectOgg() {
    m_oggSeconds = ReadOgg();
    return m_oggSeconds.has_value();
}

uint64_t CAudioFileInfo::AnalyzeOgg() {
    std::optional<uint64_t> seconds = m_oggSeconds;
    m_oggSeconds.reset();
    if (!seconds) seconds = ReadOgg();
    return seconds.value_or(0);
}

std::optional<uint64_t> CAudioFileInfo::ReadOgg() {
    // Declared first, as the file reads through it until it closes.
    std::vector<char> buffer(kStreamBufferBytes);
    zel::InputFile file;
    if (!file.open(m_strPath)) return std::nullopt;
    std::setvbuf(file.stream(), buffer.data(), _IOFBF, buffer.size());
    // The headers alone: their codebooks are unpacked here, while the decoder
    // set-up and the library's long search for the length are skipped.
    if (ov_test_callbacks(file.stream(), &m_vorbisFile, nullptr, 0, OV_CALLBACKS_NOCLOSE) != 0) return std::nullopt;
    const std::optional<zel::VorbisLength> length = StreamLength(&m_vorbisFile, file);
    if (!length) return std::nullopt;
    const double totalSeconds = length->seconds;
    const uint64_t seconds = WholeSeconds(totalSeconds);

    if (const vorbis_info* info = ov_info(&m_vorbisFile, -1)) {
        m_vorbisInfo = *info;
        m_vorbisInfo.codec_setup = nullptr;  // freed by ov_clear
        m_nChannels = m_vorbisInfo.channels;
        m_nSampleRate = static_cast<uint32_t>(m_vorbisInfo.rate);
    }
    m_nBitrate = zel::Kbps(length->bitsPerSecond);
    // The library's average counts the audio packets alone, which in a short
    // or quiet file come to less than 1 kbit/s. The stream's nominal rate,
    // else the file's size over its playing time, is then what other tools
    // show, and says more than 0.
    if (m_nBitrate == 0) m_nBitrate = zel::Kbps(m_vorbisInfo.bitrate_nominal);
    if (m_nBitrate == 0 && totalSeconds > 0) {
        const double bitsPerSecond = static_cast<double>(m_nFileSize) * 8 / totalSeconds;
        m_nBitrate = zel::Kbps(static_cast<int64_t>(std::min(bitsPerSecond, 1e18)));
    }

    if (const vorbis_comment* comment = ov_comment(&m_vorbisFile, -1)) {
        m_vorbisComment = *comment;
        m_strVendor = VendorDate(comment->vendor ? comment->vendor : "");
        // The comment arrays are freed by ov_clear.
        m_vorbisComment.user_comments = nullptr;
        m_vorbisComment.comment_lengths = nullptr;
        m_vorbisComment.vendor = nullptr;
    }
    // Frees the stream and leaves the handle all zero; `file` closes the file.
    ov_clear(&m_vorbisFile);
    return seconds;
}

std::string CAudioFileInfo::ReleaseName() {
    // At most 8 characters, so the number always fits.
    m_nMode = std::atoi(m_strVendor.c_str());
    for (const ReleaseRow& row : kReleases) {
        if (row.vendorDate == m_nMode) return row.name;
    }
    return m_strVendor;
}
