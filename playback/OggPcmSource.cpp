// The Ogg Vorbis PCM source: libvorbisfile's 4096-byte blocks cut to the
// output library's requests through a carry buffer.
#include "playback/OggPcmSource.h"

#include "playback/FileDecoder.h"

#include <algorithm>
#include <cstring>

COggPcmSource* g_pOggSource1 = nullptr;
COggPcmSource* g_pOggSource2 = nullptr;
COggPcmSource* g_pOggSource3 = nullptr;

namespace {

// Holes reported in a row after which Read gives up and returns what it
// has, which ends the stream. libvorbisfile reports a hole once and then
// decodes on, so holes that keep coming mean a decoder that cannot get past
// them and would otherwise be asked forever.
constexpr int kMaxConsecutiveHoles = 64;

// A decoder that has said this must not be called again (see m_bBroken).
bool IsDecoderFault(long result) { return result == OV_EBADLINK || result == OV_EFAULT; }

uint32_t ReadFrom(COggPcmSource* source, void* buffer, uint32_t length) {
    return source ? source->Read(buffer, length) : 0;
}

}  // namespace

COggPcmSource::COggPcmSource()
    : m_bOpen(0),
      m_nRate(0),
      m_nChannels(0),
      m_vorbisInfo(),
      m_vorbisFile(),
      m_pFile(nullptr),
      m_nSection(0),
      m_decodeBuf(),
      m_carryBuf() {
    Reset();
}

COggPcmSource::~COggPcmSource() { Close(); }

void COggPcmSource::Reset() {
    m_nDelivered = 0;
    m_nLastRead = 0;
    m_nLeftover = 0;
    m_nCarryPos = 0;
    m_nDecodePos = 0;
    m_bEnded = false;
    m_bOpen = 0;
}

int32_t COggPcmSource::Open(const char* path) {
    // A decoder still open would be overwritten by ov_open and leak.
    Close();
    m_pFile = path && zel::playback::IsRegularFile(path) ? std::fopen(path, "rb") : nullptr;
    if (!m_pFile) return 0;
    // On success the decoder owns the file and ov_clear closes it; on failure
    // libvorbisfile leaves it open and m_vorbisFile cleared.
    if (ov_open(m_pFile, &m_vorbisFile, nullptr, 0) != 0) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return 0;
    }
    const vorbis_info* info = ov_info(&m_vorbisFile, -1);
    if (!info) {
        Close();
        return 0;
    }
    m_vorbisInfo = *info;
    m_vorbisInfo.codec_setup = nullptr;  // the decoder's, freed by ov_clear
    m_nRate = static_cast<uint32_t>(info->rate);
    m_nChannels = info->channels;
    m_bOpen = 1;
    return 1;
}

void COggPcmSource::Close() {
    // Safe on a never-opened source: ov_clear of an all-zero decoder frees
    // nothing, and it leaves the decoder all zero again.
    ov_clear(&m_vorbisFile);
    m_pFile = nullptr;
    m_bBroken = false;
    m_bOpen = 0;
    Reset();
}

void COggPcmSource::Rewind() {
    if (!m_bOpen) return;
    Reset();
    Seek(0);
    m_bOpen = 1;
}

int32_t COggPcmSource::Seek(uint32_t seconds) {
    if (m_bBroken) return 0;
    const int result = ov_time_seek(&m_vorbisFile, static_cast<double>(seconds));
    if (result != 0) {
        m_bBroken = IsDecoderFault(result);
        return 0;
    }
    m_nCarryPos = 0;
    m_bEnded = false;
    return 1;
}

uint32_t COggPcmSource::Read(void* buffer, uint32_t length) {
    char* out = static_cast<char*>(buffer);
    m_nLastRead = 0;
    m_nDelivered = 0;
    // An ended source holds no carry: the short read that ended it left none.
    if (m_bEnded || length == 0) return 0;
    if (m_nCarryPos != 0) {
        DeliverCarry(out, length);
        if (m_nCarryPos != 0) {  // the carry alone filled the request
            m_nLastRead = m_nDelivered;
            return m_nLastRead;
        }
    }
    int consecutiveHoles = 0;
    while (m_nDelivered < length && !m_bBroken) {
        const long result = ov_read(&m_vorbisFile, m_decodeBuf, static_cast<int>(kBlockBytes),
                                    0 /* little-endian */, 2 /* 16-bit */, 1 /* signed */,
                                    &m_nSection);
        if (result == 0) break;  // end of the stream
        if (result == OV_HOLE) {
            // Data was lost here; the next call decodes on after the gap.
            m_nLastRead = 0;
            if (++consecutiveHoles >= kMaxConsecutiveHoles) break;
            continue;
        }
        if (result < 0) {  // a broken link, or no usable decoder at all
            m_nLastRead = 0;
            m_bBroken = true;
            break;
        }
        consecutiveHoles = 0;
        m_nLastRead = static_cast<uint32_t>(result);  // at most kBlockBytes
        DeliverDecoded(out, length);
    }
    m_nLastRead = m_nDelivered;
    if (m_nDelivered < length) m_bEnded = true;
    return m_nLastRead;
}

void COggPcmSource::DeliverCarry(char* out, uint32_t length) {
    const uint32_t count = std::min(kBlockBytes - m_nCarryPos, length - m_nDelivered);
    std::memcpy(out + m_nDelivered, m_carryBuf + m_nCarryPos, count);
    m_nCarryPos += count;
    m_nDelivered += count;
    if (m_nCarryPos == kBlockBytes) m_nCarryPos = 0;
}

// Copies the latest ov_read block; what does not fit goes to the carry. The
// block's first byte always fits (the request is not full yet), so at most
// 4095 bytes are carried and m_nCarryPos is never 0 while it holds any.
void COggPcmSource::DeliverDecoded(char* out, uint32_t length) {
    const uint32_t count = std::min(m_nLastRead, length - m_nDelivered);
    std::memcpy(out + m_nDelivered, m_decodeBuf, count);
    m_nDecodePos = count;
    m_nDelivered += count;
    if (m_nDecodePos != m_nLastRead) {
        m_nLeftover = m_nLastRead - m_nDecodePos;
        std::memcpy(m_carryBuf + kBlockBytes - m_nLeftover, m_decodeBuf + m_nDecodePos,
                    m_nLeftover);
        m_nCarryPos = kBlockBytes - m_nLeftover;
    }
}

uint32_t OggStreamProc1(HSTREAM, void* buffer, uint32_t length, uint32_t) {
    return ReadFrom(g_pOggSource1, buffer, length);
}

uint32_t OggStreamProc2(HSTREAM, void* buffer, uint32_t length, uint32_t) {
    return ReadFrom(g_pOggSource2, buffer, length);
}

uint32_t OggStreamProc3(HSTREAM, void* buffer, uint32_t length, uint32_t) {
    return ReadFrom(g_pOggSource3, buffer, length);
}
