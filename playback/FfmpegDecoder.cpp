// libavcodec behind the Decoder interface, with libswresample converting
// every sample format to interleaved float and folding channels at the
// stream's own rate.
#include "playback/FfmpegDecoder.h"

#include "analysis/FfmpegInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace zel::playback {

namespace {

// Consecutive packets that decode to nothing after which a file counts as
// ended: a damaged stretch is skipped packet by packet, but a file that
// keeps failing has nothing left to play.
constexpr int kMaxConsecutiveErrors = 16;

// How far before a seek's target decoding starts, so that a codec whose
// frames overlap has its state back by the target: 80 ms for Opus, two
// frames for AAC's overlapping transforms. The other codecs' frames stand
// alone.
int64_t PrerollFrames(AVCodecID codec, int rateHz) {
    switch (codec) {
    case AV_CODEC_ID_OPUS: return rateHz * 80 / 1000;
    case AV_CODEC_ID_AAC: return 2 * 1024;
    default: return 0;
    }
}

struct CodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

class FfmpegDecoder final : public Decoder {
public:
    ~FfmpegDecoder() override { av_channel_layout_uninit(&m_foldInput); }
    bool open(int fd);

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }
    size_t read(float* out, size_t frames) override;
    bool seek(uint64_t frame) override;
    uint64_t lengthFrames() const override { return m_lengthFrames; }

private:
    // Positions the container at or before content frame `from` (before
    // the start: at the start) and decodes its first frame; false when that
    // fails or lands after it.
    bool landAtOrBefore(int64_t from);
    // Decodes on from the buffer until it holds content frame `target`
    // and stands there; an empty buffer when the stream ends first.
    void decodeTo(int64_t target);
    // Decodes until the buffer holds frames again; false at the end.
    bool refill();
    // Converts the decoded frame into the buffer; false for a frame that
    // cannot be played at the stream's rate.
    bool convert();
    bool configureFold();

    std::unique_ptr<zel::FfmpegInput> m_input;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_codec;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    std::unique_ptr<SwrContext, ResamplerDeleter> m_fold;
    AVChannelLayout m_foldInput{};
    int m_foldFormat = -1;

    uint32_t m_rateHz = 0;
    int m_channels = 0;
    // Frames still to play when the container gives the presentation
    // length; negative when the decoder's own end is the end.
    int64_t m_remaining = -1;
    uint64_t m_lengthFrames = 0;
    // The first content frame's timestamp in the stream's time base, and
    // the content frame the buffer starts at (negative for frames a seek
    // decodes from before the content's start).
    int64_t m_startPts = 0;
    int64_t m_bufferStart = 0;
    int64_t m_bufferPts = 0;  // the timestamp the buffer was last placed by
    std::vector<float> m_buffer;  // interleaved, m_channels per frame
    size_t m_bufferFrames = 0;
    size_t m_bufferPosition = 0;
    bool m_draining = false;
    bool m_ended = false;
    int m_consecutiveErrors = 0;
};

bool FfmpegDecoder::open(int fd) {
    m_input = zel::FfmpegInput::open(fd);
    if (!m_input) return false;
    const AVStream* stream = m_input->stream();
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    m_codec.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet ||
        avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0) {
        return false;
    }
    m_codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_codec.get(), codec, nullptr) < 0) return false;
    m_rateHz = static_cast<uint32_t>(stream->codecpar->sample_rate);
    m_channels = stream->codecpar->ch_layout.nb_channels == 1 ? 1 : 2;
    m_lengthFrames = m_input->lengthFrames();
    if (m_input->durationTrimsPadding()) m_remaining = static_cast<int64_t>(m_lengthFrames);
    // A file whose first frame does not decode is refused at once rather
    // than played as silence.
    if (!refill()) return false;
    // Content frame 0 lies the priming after the first decoded frame where
    // the container leaves the priming in; the frames before it are read
    // past here as a seek reads past its pre-roll.
    const AVRational frameTime{1, static_cast<int>(m_rateHz)};
    m_startPts = m_bufferPts +
                 av_rescale_q(static_cast<int64_t>(m_input->primingFrames()), frameTime,
                              stream->time_base);
    m_bufferStart = av_rescale_q(m_bufferPts - m_startPts, stream->time_base, frameTime);
    decodeTo(0);
    return m_bufferFrames > 0;
}

bool FfmpegDecoder::seek(uint64_t frame) {
    if (m_lengthFrames > 0 && frame > m_lengthFrames) return false;
    const auto target = static_cast<int64_t>(frame);
    const int64_t preroll = PrerollFrames(m_codec->codec_id, static_cast<int>(m_rateHz));
    // The pre-roll of a target near the start reaches into the frames
    // before content frame 0 (the encoder's priming), which the codec drops
    // again. A container's index may place a frame a little after the time
    // asked for; each retry starts further back, the last from the start.
    int64_t from = target - preroll;
    for (int64_t step = std::max<int64_t>(preroll, m_rateHz);; step *= 2) {
        if (landAtOrBefore(from)) break;
        if (from <= -preroll) return false;
        from = std::max(-preroll, from - step);
    }
    decodeTo(target);
    if (m_remaining >= 0) m_remaining = static_cast<int64_t>(m_lengthFrames) - target;
    return true;
}

bool FfmpegDecoder::landAtOrBefore(int64_t from) {
    const AVStream* stream = m_input->stream();
    const int64_t timestamp =
        m_startPts + av_rescale_q(from, AVRational{1, static_cast<int>(m_rateHz)}, stream->time_base);
    if (avformat_seek_file(m_input->format(), m_input->streamIndex(), INT64_MIN, timestamp,
                           timestamp, 0) < 0) {
        return false;
    }
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    m_ended = false;
    m_consecutiveErrors = 0;
    m_bufferFrames = m_bufferPosition = 0;
    return refill() && m_bufferStart <= std::max<int64_t>(from, 0);
}

void FfmpegDecoder::decodeTo(int64_t target) {
    while (m_bufferStart + static_cast<int64_t>(m_bufferFrames) <= target) {
        if (!refill()) {
            m_bufferFrames = m_bufferPosition = 0;
            return;
        }
    }
    if (m_bufferStart <= target) m_bufferPosition = static_cast<size_t>(target - m_bufferStart);
}

size_t FfmpegDecoder::read(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames && m_remaining != 0) {
        if (m_bufferPosition == m_bufferFrames && !refill()) break;
        size_t take = std::min(frames - done, m_bufferFrames - m_bufferPosition);
        if (m_remaining > 0) take = std::min<size_t>(take, static_cast<size_t>(m_remaining));
        const auto channels = static_cast<size_t>(m_channels);
        std::memcpy(out + done * channels, m_buffer.data() + m_bufferPosition * channels,
                    take * channels * sizeof(float));
        m_bufferPosition += take;
        done += take;
        if (m_remaining > 0) m_remaining -= static_cast<int64_t>(take);
    }
    return done;
}

bool FfmpegDecoder::refill() {
    AVCodecContext* codec = m_codec.get();
    while (!m_ended) {
        const int received = avcodec_receive_frame(codec, m_frame.get());
        if (received == 0) {
            const bool converted = convert();
            av_frame_unref(m_frame.get());
            if (converted) {
                m_consecutiveErrors = 0;
                return true;
            }
            continue;
        }
        if (received == AVERROR_EOF || m_draining) {
            m_ended = true;
            break;
        }
        if (received != AVERROR(EAGAIN) && ++m_consecutiveErrors >= kMaxConsecutiveErrors) {
            m_ended = true;
            break;
        }
        // A read error ends the stream like its end does: what the decoder
        // still holds is played first.
        if (av_read_frame(m_input->format(), m_packet.get()) < 0) {
            m_draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_input->streamIndex() &&
            avcodec_send_packet(codec, m_packet.get()) < 0 &&
            ++m_consecutiveErrors >= kMaxConsecutiveErrors) {
            m_ended = true;
        }
        av_packet_unref(m_packet.get());
    }
    return false;
}

bool FfmpegDecoder::convert() {
    const AVFrame* frame = m_frame.get();
    // Frames at another rate would play at the wrong speed.
    if (frame->sample_rate != static_cast<int>(m_rateHz) || frame->nb_samples <= 0) return false;
    if (!m_fold || frame->format != m_foldFormat ||
        av_channel_layout_compare(&frame->ch_layout, &m_foldInput) != 0) {
        if (!configureFold()) return false;
    }
    const auto frames = static_cast<size_t>(frame->nb_samples);
    m_buffer.resize(frames * static_cast<size_t>(m_channels));
    auto* target = reinterpret_cast<uint8_t*>(m_buffer.data());
    const int converted =
        swr_convert(m_fold.get(), &target, frame->nb_samples,
                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted <= 0) return false;
    // Frames without a timestamp follow on from the last ones.
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
        m_bufferStart += static_cast<int64_t>(m_bufferFrames);
    } else {
        m_bufferPts = frame->best_effort_timestamp;
        m_bufferStart = av_rescale_q(m_bufferPts - m_startPts, m_input->stream()->time_base,
                                     AVRational{1, static_cast<int>(m_rateHz)});
    }
    m_bufferFrames = static_cast<size_t>(converted);
    m_bufferPosition = 0;
    return true;
}

bool FfmpegDecoder::configureFold() {
    const AVFrame* frame = m_frame.get();
    m_fold.reset();
    av_channel_layout_uninit(&m_foldInput);
    if (av_channel_layout_copy(&m_foldInput, &frame->ch_layout) < 0) return false;
    m_foldFormat = frame->format;
    // A layout without named channels is taken as the usual one for its
    // count, so that the fold knows which channel is which.
    AVChannelLayout input{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&input, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout output{};
    av_channel_layout_default(&output, m_channels);
    SwrContext* fold = nullptr;
    const int rate = static_cast<int>(m_rateHz);
    int result = swr_alloc_set_opts2(&fold, &output, AV_SAMPLE_FMT_FLT, rate, &input,
                                     static_cast<AVSampleFormat>(frame->format), rate, 0,
                                     nullptr);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    m_fold.reset(fold);
    if (result < 0) return false;
    // Scales the downmix so that no output can go past full scale.
    result = av_opt_set_double(fold, "rematrix_maxval", 1.0, 0);
    return result >= 0 && swr_init(fold) >= 0;
}

}  // namespace

std::unique_ptr<Decoder> OpenFfmpegDecoder(int fd) {
    auto decoder = std::make_unique<FfmpegDecoder>();
    if (!decoder->open(fd)) return nullptr;
    return decoder;
}

}  // namespace zel::playback
