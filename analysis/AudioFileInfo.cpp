// The record's lifecycle, format detection, head reading and the duration step.
#include "analysis/AudioFileInfo.h"

#include "analysis/InputFile.h"
#include "analysis/RiffWave.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// Durations pass through a count of ten-thousandths of a second in 32 bits;
// a longer duration saturates rather than wrapping to a short one.
constexpr uint64_t kCountPerSecond = 10000;

// The largest value that fits is 429496 seconds, giving 4294960000; 429497 would give 4294970000,
// past the 32-bit limit of 4294967295.
uint32_t DurationCount(uint64_t seconds) {
    if (seconds > kMaxU32 / kCountPerSecond) return kMaxU32;
    return static_cast<uint32_t>(seconds * kCountPerSecond);
}

// The length test keeps a short read from being compared with bytes that were not read from the
// file.
bool StartsWith(const uint8_t* bytes, int32_t available, const char* text) {
    const auto length = static_cast<int32_t>(std::strlen(text));
    return available >= length && std::memcmp(bytes, text, static_cast<size_t>(length)) == 0;
}

}  // namespace

CAudioFileInfo::CAudioFileInfo()
    : m_vorbisInfo(), m_vorbisComment(), m_vorbisFile(), m_head() {
    Reset();
}

CAudioFileInfo::CAudioFileInfo(const CAudioFileInfo& other) : CAudioFileInfo() {
    *this = other;
}

// m_head is not copied: it is a work buffer that ReadHead fills again before DetectType looks at
// it.
CAudioFileInfo& CAudioFileInfo::operator=(const CAudioFileInfo& other) {
    if (this == &other) return *this;
    m_strPath = other.m_strPath;
    m_strName = other.m_strName;
    m_strInfo = other.m_strInfo;
    m_nType = other.m_nType;
    m_nDuration = other.m_nDuration;
    m_nChannels = other.m_nChannels;
    m_nBitrate = other.m_nBitrate;
    m_nSampleRate = other.m_nSampleRate;
    m_nFileSize = other.m_nFileSize;
    m_nVersion = other.m_nVersion;
    m_nLayer = other.m_nLayer;
    m_nMode = other.m_nMode;
    m_vorbisInfo = other.m_vorbisInfo;
    m_vorbisComment = other.m_vorbisComment;
    m_vorbisFile = other.m_vorbisFile;
    m_strVendor = other.m_strVendor;
    m_strFormat = other.m_strFormat;
    m_strLayout = other.m_strLayout;
    m_ffmpegSeconds = other.m_ffmpegSeconds;
    m_oggSeconds = other.m_oggSeconds;
    return *this;
}

// m_strPath is kept, so the same file can be probed again after a reset.
void CAudioFileInfo::Reset() {
    m_nType = kTypeNone;
    m_nDuration = 0;
    m_nChannels = 0;
    m_nBitrate = 0;
    m_nSampleRate = 0;
    m_nFileSize = 0;
    m_nVersion = 0;
    m_nLayer = 0;
    m_nMode = 0;
    m_strName.clear();
    m_strVendor.clear();
    m_strFormat.clear();
    m_strLayout.clear();
    m_ffmpegSeconds.reset();
    m_oggSeconds.reset();
    m_strInfo.clear();
}

void CAudioFileInfo::Probe() {
    DetectType(0);
    // Noted before UpdateDuration, because the test below asks whether the type went from MPEG to
    // none during the analysis. Only then is the file offered to DetectFfmpeg and its duration
    // worked out a second time.
    const bool mpegHead = m_nType == kTypeMpeg;
    UpdateDuration(0);
    // FLAC files may begin with an ID3 tag too.
    if (mpegHead && m_nType == kTypeNone && DetectFfmpeg()) {
        m_nType = kTypeFfmpeg;
        UpdateDuration(0);
    }
    BuildInfoLine();
}

void CAudioFileInfo::DetectType(int32_t preset) {
    // A preset from 1 to 4 is taken on trust without opening the file, so m_head and m_nFileSize
    // stay as they were. Any other value, such as Probe's 0, asks for detection.
    if (preset >= 1 && preset <= 4) {
        m_nType = preset;
        return;
    }
    const int32_t read = ReadHead(kHeadBytes, 0);
    // Eleven sync bits of an MPEG audio frame header; nothing more is checked.
    if (read >= 2 && m_head[0] == 0xFF && m_head[1] >= 0xE0) {
        m_nType = kTypeMpeg;
    } else if (StartsWith(m_head, read, "ID3")) {
        m_nType = kTypeMpeg;
    } else if (zel::IsRiffWaveHead(m_head, read > 0 ? static_cast<size_t>(read) : 0)) {
        m_nType = kTypeWave;
    } else {
        // Reached only when the head bytes settle nothing; Ogg is tried before FFmpeg, and the
        // first that accepts the file decides.
        m_nType = DetectOgg() ? kTypeOgg : DetectFfmpeg() ? kTypeFfmpeg : kTypeNone;
    }
}

int32_t CAudioFileInfo::ReadHead(int32_t count, uint32_t start) {
    // Cleared first so that no bytes of an earlier read remain after a short read or a failed
    // open.
    std::fill(std::begin(m_head), std::end(m_head), uint8_t{0});
    zel::InputFile file;
    if (!file.open(m_strPath)) return 0;
    // Sizes beyond 32 bits are held at the maximum; the offset check below uses the full size.
    m_nFileSize = static_cast<uint32_t>(std::min<uint64_t>(file.SizeBytes(), kMaxU32));
    // A start at or past the end falls back to the beginning of the file.
    const uint64_t from = (start != 0 && start < file.SizeBytes()) ? start : 0;
    // The clamp keeps the read inside m_head and turns a negative count into 0.
    const auto bytes = static_cast<size_t>(std::clamp(count, 0, kHeadBytes));
    return static_cast<int32_t>(file.readAt(from, m_head, bytes));
}

void CAudioFileInfo::UpdateDuration(uint32_t preset) {
    m_nDuration = preset != 0 ? preset : Analyze(m_nType);
}

uint32_t CAudioFileInfo::Analyze(int32_t type) {
    uint32_t count = 0;
    switch (type) {
    case kTypeMpeg: count = DurationCount(AnalyzeMpeg()); break;
    case kTypeOgg: count = DurationCount(AnalyzeOgg()); break;
    case kTypeWave: count = DurationCount(AnalyzeWave()); break;
    case kTypeFfmpeg: count = DurationCount(AnalyzeFfmpeg()); break;
    default: break;
    }
    // Back to whole seconds: 200 seconds pass through as 2000000 and return as 200, while a
    // saturated count returns as 429496. An unknown type gives 0.
    return count / kCountPerSecond;
}
