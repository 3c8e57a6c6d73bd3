// The information line: format part by type, then rate, size and duration.
#include "analysis/AudioFileInfo.h"

#include "analysis/WaveFormatNames.h"

namespace {

constexpr uint32_t kBytesPerMb = 1u << 20;

// Numbers are shown as signed 32-bit decimals, whatever the field's type.
std::string Number(uint32_t value) {
    // A value above 2147483647 comes out negative: 4294967295 gives "-1".
    return std::to_string(static_cast<int32_t>(value));
}

std::string TwoDigits(uint32_t value) {
    // A value of 100 or more keeps its full width; nothing is cut to two digits.
    return (value < 10 ? "0" : "") + Number(value);
}

// Any count other than 1 reads as stereo, 0 and 6 included.
const char* ChannelsPiece(int32_t channels) {
    return channels == 1 ? " | Mono | " : " | Stereo | ";
}

// Pieces for field values 0 to 3; a value outside adds nothing.
const char* Piece(const char* const (&pieces)[4], uint32_t value) {
    // The unsigned parameter lets one comparison also refuse a negative mode, which the caller's
    // cast turns into a huge value.
    return value < 4 ? pieces[value] : "";
}

constexpr const char* kVersionPieces[4] = {"", "MPEG1 ", "MPEG2 ", "MPEG2.5 "};
constexpr const char* kLayerPieces[4] = {"", "Layer 1 | ", "Layer 2 | ", "Layer 3 | "};
constexpr const char* kModePieces[4] = {"Stereo | ", "Joint Stereo | ", "Dual Stereo | ", "Mono | "};

}  // namespace

void CAudioFileInfo::BuildInfoLine() {
    // Everything below appends, so a repeated call must start from an empty line.
    m_strInfo.clear();
    switch (m_nType) {
    case kTypeMpeg:
        m_strInfo += Piece(kVersionPieces, m_nVersion);
        m_strInfo += Piece(kLayerPieces, m_nLayer);
        m_strInfo += Piece(kModePieces, static_cast<uint32_t>(m_nMode));
        break;
    case kTypeOgg:
        m_strInfo += "Ogg Vorbis ";
        m_strInfo += ReleaseName();
        m_strInfo += ChannelsPiece(m_nChannels);
        break;
    case kTypeWave:
        m_strInfo += zel::WaveFormatName(m_nMode);
        m_strInfo += ChannelsPiece(m_nChannels);
        break;
    case kTypeFfmpeg:
        m_strInfo += m_strFormat + " | " + m_strLayout + " | ";
        break;
    // An unrecognised type adds no format part, but the numbers below still follow.
    default:
        break;
    }
    m_strInfo += Number(static_cast<uint32_t>(m_nBitrate)) + "kbps | ";
    m_strInfo += Number(m_nSampleRate) + "Hz | ";
    // Taking the remainder first keeps the product below 104857600, within 32 bits. 5000000 bytes
    // leave 805696 over 4 whole units, giving 76 and "4.76Mb".
    const uint32_t hundredths = (m_nFileSize % kBytesPerMb) * 100 / kBytesPerMb;
    m_strInfo += Number(m_nFileSize / kBytesPerMb) + "." + TwoDigits(hundredths) + "Mb | ";
    // Minutes are not split into hours: 3725 seconds give "62:05".
    m_strInfo += Number(m_nDuration / 60) + ":" + TwoDigits(m_nDuration % 60);
}
