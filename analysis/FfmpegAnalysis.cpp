// Detection and analysis of the formats read through FFmpeg, from the
// container's own data: STREAMINFO, the Opus and WavPack headers, the MP4
// sample tables and iTunes gapless tag.
#include "analysis/AudioFileInfo.h"

#include "analysis/FfmpegInput.h"
#include "analysis/InputFile.h"
#include "analysis/Kbps.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <limits>

namespace {

std::unique_ptr<zel::FfmpegInput> OpenInput(zel::InputFile& file, const std::string& path) {
    if (!file.open(path)) return nullptr;
    return zel::FfmpegInput::open(::fileno(file.stream()));
}

// Named as ffprobe names it beyond stereo: "5.1(side)", "7.1", "3 channels".
std::string LayoutName(const AVChannelLayout& layout) {
    if (layout.nb_channels == 1) return "Mono";
    if (layout.nb_channels == 2) return "Stereo";
    char name[64] = {};
    if (av_channel_layout_describe(&layout, name, sizeof name) < 0) {
        return std::to_string(layout.nb_channels) + " channels";
    }
    return name;
}

int64_t DurationMicroseconds(const zel::FfmpegInput& input) {
    const AVStream* stream = input.stream();
    // The container's duration counts the priming and padding that a
    // gapless tag says to drop.
    if (input.hasGaplessTag()) {
        return av_rescale(static_cast<int64_t>(input.lengthFrames()), AV_TIME_BASE,
                          stream->codecpar->sample_rate);
    }
    const int64_t container = input.format()->duration;
    return container > 0 ? container
                         : av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
}

}  // namespace

bool CAudioFileInfo::DetectFfmpeg() {
    m_ffmpegSeconds = ReadFfmpeg();
    return m_ffmpegSeconds.has_value();
}

uint64_t CAudioFileInfo::AnalyzeFfmpeg() {
    std::optional<uint64_t> seconds = m_ffmpegSeconds;
    m_ffmpegSeconds.reset();
    if (!seconds) seconds = ReadFfmpeg();
    if (!seconds) {
        Reset();
        return 0;
    }
    return *seconds;
}

std::optional<uint64_t> CAudioFileInfo::ReadFfmpeg() {
    zel::InputFile file;
    const std::unique_ptr<zel::FfmpegInput> input = OpenInput(file, m_strPath);
    if (!input) return std::nullopt;
    const AVFormatContext* format = input->format();
    const AVStream* stream = input->stream();
    const AVCodecParameters* codec = stream->codecpar;
    m_strFormat = input->codecName();
    m_strLayout = LayoutName(codec->ch_layout);
    m_nChannels = codec->ch_layout.nb_channels;
    m_nSampleRate = static_cast<uint32_t>(codec->sample_rate);
    m_nFileSize = static_cast<uint32_t>(
        std::min<uint64_t>(file.SizeBytes(), std::numeric_limits<uint32_t>::max()));
    const int64_t microseconds = DurationMicroseconds(*input);
    // A lossless stream has no nominal bit rate: the file's average is its rate.
    int64_t bitRate = codec->bit_rate > 0 ? codec->bit_rate : format->bit_rate;
    if (bitRate <= 0 && microseconds > 0) {
        bitRate = av_rescale(static_cast<int64_t>(file.SizeBytes()), 8 * AV_TIME_BASE, microseconds);
    }
    m_nBitrate = zel::Kbps(bitRate);
    return static_cast<uint64_t>(std::max<int64_t>(microseconds, 0) / AV_TIME_BASE);
}
