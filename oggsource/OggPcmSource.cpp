// The Ogg Vorbis PCM source: libvorbisfile's 4096-byte blocks cut to the
// output library's requests through a carry buffer, and the per-link
// converter for files whose links are not all in the format Read delivers.
#include "oggsource/OggPcmSource.h"

#include "analysis/InputFile.h"
#include "oggsource/ChannelFold.h"
#include "playback/Resampler.h"

#include <algorithm>
#include <cmath>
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

// The most frames one ov_read_float call may return.
constexpr int kFloatBlockFrames = 4096;

uint32_t ReadFrom(COggPcmSource* source, void* buffer, uint32_t length) {
    return source ? source->Read(buffer, length) : 0;
}

int SeekOn(COggPcmSource* source, uint64_t frame) {
    return source != nullptr && source->m_bOpen != 0 ? source->SeekFrame(frame) : 0;
}

// Rounded and clipped as ov_read does it, so that a link that needs no
// conversion comes out bit for bit as ov_read would give it.
int16_t ToPcm16(float sample) {
    const float scaled = sample * 32768.0f;
    if (std::isnan(scaled)) return 0;
    return static_cast<int16_t>(std::lrintf(std::clamp(scaled, -32768.0f, 32767.0f)));
}

// Whether the file's PCM is not already what Read delivers: more than two
// channels, or a link whose rate or channel count differs from the first.
bool NeedsConversion(OggVorbis_File* file, const vorbis_info& first) {
    if (first.channels > 2) return true;
    for (long link = 1; link < ov_streams(file); ++link) {
        const vorbis_info* info = ov_info(file, static_cast<int>(link));
        if (!info || info->rate != first.rate || info->channels != first.channels) return true;
    }
    return false;
}

}  // namespace

// One link's PCM in the channel count Read delivers, at the link's own rate.
// It ends where its link ends; the next link's first block stays with the
// source for the next reader.
class COggPcmSource::LinkReader final : public zel::playback::Decoder {
public:
    LinkReader(COggPcmSource& source, const FloatBlock& first)
        : m_source(source),
          m_link(first.link),
          m_rateHz(first.rateHz),
          m_fold(first.channels, source.m_nChannels) {}

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_fold.outChannels(); }

    size_t read(float* out, size_t frames) override {
        size_t done = 0;
        const FloatBlock& block = m_source.m_block;
        while (done < frames && m_source.FetchBlock() && isMine(block)) {
            const auto left = static_cast<size_t>(block.frames - block.used);
            const size_t count = std::min(frames - done, left);
            m_fold.apply(block.pcm, static_cast<size_t>(block.used), count,
                         out + done * static_cast<size_t>(channels()));
            m_source.m_block.used += static_cast<long>(count);
            done += count;
        }
        return done;
    }

private:
    // The fold reads exactly its own number of channel arrays.
    bool isMine(const FloatBlock& block) const {
        return block.link == m_link && block.rateHz == m_rateHz &&
               block.channels == m_fold.inChannels();
    }

    COggPcmSource& m_source;
    int m_link;
    uint32_t m_rateHz;
    zel::oggsource::ChannelFold m_fold;
};

COggPcmSource::COggPcmSource()
    : m_bOpen(0),
      m_nRate(0),
      m_nChannels(0),
      m_vorbisInfo(),
      m_vorbisFile(),
      m_pFile(nullptr),
      m_nSection(0),
      m_decodeBuf(),
      m_carryBuf(),
      m_convertBuf() {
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
    zel::InputFile file;
    if (!path || !file.open(path)) return 0;
    m_pFile = file.release();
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
    m_nChannels = std::min(info->channels, zel::oggsource::ChannelFold::kMaxOutChannels);
    m_bConvert = NeedsConversion(&m_vorbisFile, *info);
    m_bOpen = 1;
    return 1;
}

void COggPcmSource::Close() {
    // Safe on a never-opened source: ov_clear of an all-zero decoder frees
    // nothing, and it leaves the decoder all zero again.
    DropConversion();
    ov_clear(&m_vorbisFile);
    m_pFile = nullptr;
    m_bBroken = false;
    m_bConvert = false;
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
    return FinishSeek(ov_time_seek(&m_vorbisFile, static_cast<double>(seconds)));
}

int32_t COggPcmSource::SeekFrame(uint64_t frame) {
    if (m_bBroken) return 0;
    return FinishSeek(ov_pcm_seek(&m_vorbisFile, static_cast<ogg_int64_t>(frame)));
}

int32_t COggPcmSource::FinishSeek(int seekResult) {
    if (seekResult != 0) {
        m_bBroken = IsDecoderFault(seekResult);
        return 0;
    }
    m_nCarryPos = 0;
    m_bEnded = false;
    DropConversion();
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
        const long result = m_bConvert ? DecodeConverted()
                                       : ov_read(&m_vorbisFile, m_decodeBuf,
                                                 static_cast<int>(kBlockBytes), 0 /* little-endian */,
                                                 2 /* 16-bit */, 1 /* signed */, &m_nSection);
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

long COggPcmSource::DecodeConverted() {
    const size_t channels = static_cast<size_t>(m_nChannels);
    const size_t samples = ReadConverted(m_convertBuf, (kBlockBytes / 2) / channels) * channels;
    for (size_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<uint16_t>(ToPcm16(m_convertBuf[i]));
        m_decodeBuf[2 * i] = static_cast<char>(sample & 0xFF);
        m_decodeBuf[2 * i + 1] = static_cast<char>(sample >> 8);
    }
    return static_cast<long>(2 * samples);
}

size_t COggPcmSource::ReadConverted(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        if (!m_pLink) {
            if (!FetchBlock()) break;
            if (m_block.rateHz == m_nRate ||
                (IsPlayableOggRate(m_block.rateHz) && IsPlayableOggRate(m_nRate))) {
                m_pLink = zel::playback::ResampleTo(std::make_unique<LinkReader>(*this, m_block),
                                                    m_nRate);
            }
            if (!m_pLink) {  // no converter for this link's rate
                m_bBroken = true;
                break;
            }
        }
        const size_t asked = frames - done;
        const size_t got = m_pLink->read(out + done * static_cast<size_t>(m_nChannels), asked);
        done += got;
        if (got < asked) m_pLink.reset();  // the link has ended
    }
    return done;
}

bool COggPcmSource::FetchBlock() {
    if (m_block.used < m_block.frames) return true;
    int consecutiveHoles = 0;
    while (!m_bBroken) {
        float** pcm = nullptr;
        const long result = ov_read_float(&m_vorbisFile, &pcm, kFloatBlockFrames, &m_nSection);
        if (result == 0) return false;  // end of the stream
        if (result == OV_HOLE) {
            if (++consecutiveHoles >= kMaxConsecutiveHoles) return false;
            continue;
        }
        // The link the block belongs to is current right after the call.
        const vorbis_info* info = result > 0 ? ov_info(&m_vorbisFile, -1) : nullptr;
        if (!info) {  // a broken link, or no usable decoder at all
            m_bBroken = true;
            break;
        }
        m_block = {pcm, result, 0, m_nSection, static_cast<uint32_t>(info->rate), info->channels};
        return true;
    }
    return false;
}

void COggPcmSource::DropConversion() {
    m_pLink.reset();
    m_block = FloatBlock();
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

int OggSeekProc1(HSTREAM, uint64_t frame, uint32_t) { return SeekOn(g_pOggSource1, frame); }

int OggSeekProc2(HSTREAM, uint64_t frame, uint32_t) { return SeekOn(g_pOggSource2, frame); }

int OggSeekProc3(HSTREAM, uint64_t frame, uint32_t) { return SeekOn(g_pOggSource3, frame); }
