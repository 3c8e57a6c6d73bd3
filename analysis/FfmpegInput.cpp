// libavformat over a descriptor with positioned reads, restricted to the
// containers and codecs ZEL plays through FFmpeg.
#include "analysis/FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>

namespace zel {

namespace {

// The demuxers by their libavformat names; "mov" also reads MP4 and M4A.
constexpr const char* kFormats = "flac,ogg,mov,wv";
constexpr const char* kCodecs = "flac,opus,aac,alac,wavpack";

constexpr int kIoBufferBytes = 32 * 1024;
// Enough for every header of an audio file; a container that needs more to
// be recognised is not one of those allowed.
constexpr int64_t kProbeBytes = 1 << 20;
constexpr int64_t kAnalyzeMicroseconds = 500 * 1000;
// A hostile MP4 can describe millions of samples in its index; reading it
// gives up rather than leave the window or the decoding thread waiting.
constexpr std::chrono::seconds kOpenTimeLimit{5};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HeaderIsComplete(const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    return codec.codec_id != AV_CODEC_ID_NONE && codec.sample_rate > 0 &&
           codec.ch_layout.nb_channels > 0 && stream.duration > 0;
}

bool IsMp4(const AVFormatContext& format) {
    return std::string(format.iformat->name).rfind("mov", 0) == 0;
}

struct GaplessTag {
    uint64_t primingFrames = 0;
    uint64_t lengthFrames = 0;
};

// An iTunes gapless tag reads " 00000000 00000840 000001CA 00000000003F31F6
// ...": hexadecimal fields, of which the second is the encoder's priming,
// the third its padding and the fourth the frames of content. Anything
// else is no tag.
std::optional<GaplessTag> ParseGaplessTag(const char* text) {
    std::istringstream fields(text);
    uint64_t values[4] = {};
    for (uint64_t& value : values) {
        std::string field;
        if (!(fields >> field) || field.size() > 16 ||
            field.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return std::nullopt;
        }
        value = std::stoull(field, nullptr, 16);
    }
    if (values[3] == 0) return std::nullopt;
    return GaplessTag{values[1], values[3]};
}

// The tag as the file or its audio track holds it.
const char* GaplessTagText(const AVFormatContext& format, const AVStream& stream) {
    for (const AVDictionary* metadata : {format.metadata, stream.metadata}) {
        if (const AVDictionaryEntry* entry = av_dict_get(metadata, "iTunSMPB", nullptr, 0)) {
            return entry->value;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<FfmpegInput> FfmpegInput::open(int fd) {
    // Every failure is reported to the caller, which names the file; the
    // library's own messages would only repeat that on stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<FfmpegInput> input(new FfmpegInput());
    if (!input->openContainer(fd)) return nullptr;
    return input;
}

FfmpegInput::~FfmpegInput() {
    avformat_close_input(&m_format);
    if (m_io) av_freep(&m_io->buffer);
    avio_context_free(&m_io);
}

bool FfmpegInput::openContainer(int fd) {
    m_fd = fd;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return false;
    m_io = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &readPacket, nullptr, &seek);
    if (!m_io) {
        av_free(buffer);
        return false;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return false;
    format->pb = m_io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = kProbeBytes;
    format->format_probesize = kProbeBytes;
    format->max_analyze_duration = kAnalyzeMicroseconds;
    format->format_whitelist = av_strdup(kFormats);
    format->codec_whitelist = av_strdup(kCodecs);
    format->interrupt_callback = {&interrupted, this};
    m_deadlineNs = NowNs() + std::chrono::nanoseconds(kOpenTimeLimit).count();
    // On failure avformat_open_input frees the context; the IO stays ours.
    if (avformat_open_input(&format, "", nullptr, nullptr) < 0) return false;
    m_format = format;
    m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The headers of these containers give the rate, the channels and the
    // length; only a stream whose header leaves one of them out is read
    // further, which costs decoding its first packets.
    if (m_streamIndex < 0 || !HeaderIsComplete(*stream())) {
        if (avformat_find_stream_info(m_format, nullptr) < 0) return false;
        m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_streamIndex < 0) return false;
    }
    m_deadlineNs = 0;
    const AVCodecParameters* codec = stream()->codecpar;
    if (codecName().empty() || codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) {
        return false;
    }
    readGaplessTag();
    return true;
}

void FfmpegInput::readGaplessTag() {
    if (!IsMp4(*m_format)) return;
    const char* text = GaplessTagText(*m_format, *stream());
    const std::optional<GaplessTag> tag = text ? ParseGaplessTag(text) : std::nullopt;
    if (!tag) return;
    // An edit list that drops the priming starts the index before zero; one
    // that cuts the padding shortens the stream below what the tag claims.
    // Either way the container trims itself, and the tag would trim twice.
    const AVIndexEntry* first = avformat_index_get_entry(stream(), 0);
    const uint64_t frames = lengthFrames();
    if (!first || first->timestamp < 0 || tag->primingFrames > frames ||
        tag->lengthFrames > frames - tag->primingFrames) {
        return;
    }
    m_primingFrames = tag->primingFrames;
    m_gaplessLength = tag->lengthFrames;
}

AVStream* FfmpegInput::stream() const { return m_format->streams[m_streamIndex]; }

std::string FfmpegInput::codecName() const {
    switch (stream()->codecpar->codec_id) {
    case AV_CODEC_ID_FLAC: return "FLAC";
    case AV_CODEC_ID_OPUS: return "Opus";
    case AV_CODEC_ID_AAC: return "AAC";
    case AV_CODEC_ID_ALAC: return "ALAC";
    case AV_CODEC_ID_WAVPACK: return "WavPack";
    default: return std::string();
    }
}

bool FfmpegInput::durationTrimsPadding() const {
    return IsMp4(*m_format) && stream()->duration > 0;
}

uint64_t FfmpegInput::lengthFrames() const {
    if (hasGaplessTag()) return m_gaplessLength;
    const AVStream* audio = stream();
    if (audio->duration <= 0) return 0;
    int64_t frames = av_rescale_q(audio->duration, audio->time_base,
                                  AVRational{1, audio->codecpar->sample_rate});
    // An Ogg stream's length is its last granule position, which counts the
    // Opus pre-skip that decoding drops.
    if (std::string(m_format->iformat->name) == "ogg") frames -= audio->codecpar->initial_padding;
    return frames > 0 ? static_cast<uint64_t>(frames) : 0;
}

int FfmpegInput::readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FfmpegInput*>(opaque);
    const ssize_t got = ::pread(self->m_fd, buffer, static_cast<size_t>(size), self->m_position);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    self->m_position += got;
    return static_cast<int>(got);
}

int64_t FfmpegInput::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfmpegInput*>(opaque);
    struct stat status {};
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE || (whence & ~AVSEEK_FORCE) == SEEK_END) {
        if (::fstat(self->m_fd, &status) != 0) return AVERROR(errno);
    }
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return status.st_size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->m_position; break;
    case SEEK_END: offset += status.st_size; break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->m_position = offset;
    return offset;
}

int FfmpegInput::interrupted(void* opaque) {
    const auto* self = static_cast<const FfmpegInput*>(opaque);
    return self->m_deadlineNs != 0 && NowNs() > self->m_deadlineNs;
}

}  // namespace zel
