// Content-based choice between the WAVE, the FFmpeg and the MPEG decoder. The file is
// opened once and the chosen decoder reads that descriptor, so the file that
// was checked is the file that plays, even when its path is replaced.
#include "playback/FileDecoder.h"

#include "analysis/InputFile.h"
#include "analysis/RiffWave.h"
#include "playback/FfmpegDecoder.h"
#include "playback/MpegDecoder.h"
#include "playback/WaveDecoder.h"

#include <unistd.h>

#include <cstdio>

namespace zel::playback {

namespace {

// Keeps the file open while its decoder reads the descriptor; the decoder
// goes first, and the file closes the descriptor once, after it.
class OpenFile final : public Decoder {
public:
    OpenFile(InputFile file, std::unique_ptr<Decoder> decoder)
        : m_file(std::move(file)), m_decoder(std::move(decoder)) {}

    uint32_t rateHz() const override { return m_decoder->rateHz(); }
    int channels() const override { return m_decoder->channels(); }
    size_t read(float* out, size_t frames) override { return m_decoder->read(out, frames); }
    bool seek(uint64_t frame) override { return m_decoder->seek(frame); }
    uint64_t lengthFrames() const override { return m_decoder->lengthFrames(); }
    // Every file decoder reads its file and nothing of the program's.
    bool runsAnywhere() const override { return true; }

private:
    InputFile m_file;
    std::unique_ptr<Decoder> m_decoder;
};

}  // namespace

std::unique_ptr<Decoder> OpenFileDecoder(const std::string& path) {
    InputFile file;
    if (!file.open(path)) return nullptr;
    uint8_t head[kRiffWaveHeadBytes] = {};
    const size_t got = file.readAt(0, head, sizeof head);
    // The head came through the stream's buffer, which moved the descriptor
    // on; the decoders start reading wherever the descriptor stands. The
    // descriptor's O_NONBLOCK changes nothing for a regular file.
    const int fd = ::fileno(file.stream());
    if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    std::unique_ptr<Decoder> decoder;
    if (IsRiffWaveHead(head, got)) {
        decoder = OpenWaveDecoder(fd);
    } else {
        // libmpg123 resyncs past anything and finds frame headers inside the
        // packets of an AAC or FLAC; the containers read through FFmpeg are
        // told by content of their own, which no MPEG stream has, so they
        // are asked first.
        decoder = OpenFfmpegDecoder(fd);
        if (!decoder) decoder = OpenMpegDecoder(fd);
    }
    if (!decoder) return nullptr;
    return std::make_unique<OpenFile>(std::move(file), std::move(decoder));
}

}  // namespace zel::playback
