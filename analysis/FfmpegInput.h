// An audio stream in one of the containers read through libavformat: FLAC,
// Ogg Opus, AAC or ALAC in MP4, WavPack. Both the analysis and the decoder
// open files through it, so that they accept exactly the same files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace zel {

class FfmpegInput {
public:
    // Opens the file on fd (left open by this class; the caller closes it
    // after) and finds its audio stream. Detection goes by content alone:
    // only the demuxers and codecs listed in the .cpp are allowed, probing
    // reads a bounded amount, and opening gives up after a few seconds of a
    // hostile container. Null when no allowed audio stream is found.
    static std::unique_ptr<FfmpegInput> open(int fd);

    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    AVFormatContext* format() const { return m_format; }
    AVStream* stream() const;
    int streamIndex() const { return m_streamIndex; }

    // "FLAC", "Opus", "AAC", "ALAC" or "WavPack".
    std::string codecName() const;
    // Whether the stream's duration is the presentation length an MP4 edit
    // list gives it, which ends before the padding of the last packet.
    bool durationTrimsPadding() const;
    // Frames of content at the stream's rate, as the container gives them;
    // 0 when it does not.
    uint64_t lengthFrames() const;
    // Whether an iTunes gapless tag gives the length and the priming: an
    // MP4 without an edit list whose tag fits inside its stream. Where an
    // edit list trims the stream, the tag is left alone.
    bool hasGaplessTag() const { return m_gaplessLength > 0; }
    // Frames the decoder puts out before content frame 0 that the container
    // does not drop itself: the encoder's priming as the gapless tag gives
    // it, 0 without one.
    uint64_t primingFrames() const { return m_primingFrames; }

private:
    FfmpegInput() = default;
    bool openContainer(int fd);
    void readGaplessTag();

    int m_fd = -1;
    int64_t m_position = 0;
    int64_t m_deadlineNs = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    int m_streamIndex = -1;
    uint64_t m_primingFrames = 0;
    uint64_t m_gaplessLength = 0;

    static int readPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    static int interrupted(void* opaque);
};

}  // namespace zel
