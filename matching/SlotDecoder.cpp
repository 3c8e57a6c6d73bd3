// A slot's decoder chain without the output library.
#include "matching/SlotDecoder.h"

#include "oggsource/OggPcmSource.h"
#include "playback/FileDecoder.h"
#include "playback/Resampler.h"
#include "playback/UserStreamDecoder.h"

namespace zel::matching {

namespace {

// The user stream decoder calls its procedure on the thread that reads, and
// each analysis reads its decoder on one thread, so the procedure finds that
// thread's source here; its user value is too narrow for a pointer.
thread_local COggPcmSource* t_oggSource = nullptr;

uint32_t ReadThreadSource(HSTREAM /*handle*/, void* buffer, uint32_t length, uint32_t /*user*/) {
    return t_oggSource ? t_oggSource->Read(buffer, length) : 0;
}

// Owns the source; binds it to the reading thread on every read.
class OggDecoder final : public playback::Decoder {
public:
    explicit OggDecoder(std::unique_ptr<COggPcmSource> source) : m_source(std::move(source)) {
        m_pcm = playback::MakeUserStreamDecoder(m_source->m_nRate, m_source->m_nChannels,
                                                &ReadThreadSource, 0, 0);
    }

    bool valid() const { return m_pcm != nullptr; }
    uint32_t rateHz() const override { return m_pcm->rateHz(); }
    int channels() const override { return m_pcm->channels(); }

    size_t read(float* out, size_t frames) override {
        t_oggSource = m_source.get();
        const size_t got = m_pcm->read(out, frames);
        t_oggSource = nullptr;
        return got;
    }

private:
    std::unique_ptr<COggPcmSource> m_source;
    std::unique_ptr<playback::Decoder> m_pcm;
};

std::unique_ptr<playback::Decoder> OpenOgg(const std::string& path) {
    auto source = std::make_unique<COggPcmSource>();
    if (!source->Open(path.c_str())) return nullptr;
    if (!IsPlayableOggRate(source->m_nRate)) return nullptr;
    auto decoder = std::make_unique<OggDecoder>(std::move(source));
    if (!decoder->valid()) return nullptr;
    return decoder;
}

}  // namespace

std::unique_ptr<playback::Decoder> OpenSlotDecoder(const CAudioFileInfo& record, uint32_t rateHz) {
    std::unique_ptr<playback::Decoder> decoder;
    switch (record.GetType()) {
    case kTypeMpeg:
    case kTypeWave:
    case kTypeFfmpeg:
        decoder = playback::OpenFileDecoder(record.m_strPath);
        break;
    case kTypeOgg:
        decoder = OpenOgg(record.m_strPath);
        break;
    default:
        return nullptr;
    }
    return playback::ResampleTo(std::move(decoder), rateHz);
}

}  // namespace zel::matching
