// Streams of the three formats on the no-sound device, played out.
#include "tests/reliability/PlaybackSupport.h"

#include <algorithm>
#include <cmath>

namespace zel::test {

namespace {

// Writes test audio in a chosen format, opens it as a stream and renders that to its end, so that
// tests can judge its length, finiteness and level.
constexpr uint32_t kBlockFrames = 441;  // 10 ms at 44.1 kHz

}  // namespace

void WriteAudioFile(Format format, const std::string& path, const std::vector<int16_t>& samples,
                    uint32_t rateHz, int channels) {
    switch (format) {
    case Format::Wave: WriteWave16(path, samples, rateHz, channels); break;
    case Format::Mp3: WriteMp3(path, samples, rateHz, channels, 128); break;
    case Format::Ogg: WriteOgg(path, samples, rateHz, channels); break;
    }
}

HSTREAM OpenStream(Format format, const std::string& path, COggPcmSource& source) {
    if (format != Format::Ogg) return BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    // The global keeps pointing at source after the return, so source must outlive the stream, and
    // opening another Ogg Vorbis stream redirects it.
    g_pOggSource1 = &source;
    if (!source.Open(path.c_str())) return 0;
    const uint32_t flags = source.m_nChannels == 1 ? BASS_SAMPLE_MONO : 0;
    return BASS_StreamCreate(source.m_nRate, flags, &OggStreamProc1, 0);
}

PlayedOut PlayOut(HSTREAM stream, uint32_t maxFrames) {
    PlayedOut out;
    std::vector<float> block(kBlockFrames * 2);
    // The limit is checked between whole blocks, so 1000 frames may end at 1323.
    while (out.mix.size() / 2 < maxFrames && BASS_ChannelIsActive(stream) != 0) {
        const uint32_t frames = BASS_Render(block.data(), kBlockFrames);
        out.mix.insert(out.mix.end(), block.begin(), block.begin() + frames * 2);
        out.frames += frames;
        out.allFinite = out.allFinite && std::all_of(block.begin(), block.begin() + frames * 2,
                                                     [](float s) { return std::isfinite(s); });
        // Without this, an active stream yielding no frames would loop forever, as the mix never
        // grows.
        if (frames == 0) break;
    }
    return out;
}

double Rms(const std::vector<float>& mix, uint32_t beginFrame, uint32_t endFrame) {
    double sum = 0.0;
    size_t count = 0;
    // Both channels count as samples; a range beyond the mix is cut short, and an empty one gives
    // 0.
    for (size_t i = size_t{beginFrame} * 2; i < size_t{endFrame} * 2 && i < mix.size(); ++i, ++count) {
        sum += double(mix[i]) * mix[i];
    }
    return count == 0 ? 0.0 : std::sqrt(sum / count);
}

}  // namespace zel::test
