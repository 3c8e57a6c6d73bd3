// libsoxr behind the Decoder interface. Its output is time-aligned with its
// input (the filter delay is compensated inside libsoxr), so nothing is
// dropped at the start; at the end of the source it is flushed so that the
// filter's tail comes out too.
#include "playback/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace zel::playback {

namespace {

// Source frames decoded per refill of the input buffer, and the most frames
// resampled per call into libsoxr: it costs a sixth less in calls this long
// than in calls of a few thousand frames. It always writes into a buffer of
// ours, which reads serve from: libsoxr 0.1.3 reads one frame beyond the
// output it is given (valgrind shows it), so the buffer has that frame to
// spare, and the caller's never sees it.
constexpr size_t kInputFrames = 16384;
constexpr size_t kOutputFrames = 16384;
// Output frames resampled and dropped before the frame a seek asks for, so
// that the filter has the history it would have had playing straight through.
constexpr uint64_t kSeekPrerollFrames = 4096;

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<soxr, SoxrDeleter>;

class Resampler final : public Decoder {
public:
    Resampler(std::unique_ptr<Decoder> source, SoxrPtr soxr, uint32_t rateHz)
        : m_source(std::move(source)),
          m_soxr(std::move(soxr)),
          m_rateHz(rateHz),
          m_channels(m_source->channels()),
          m_input(kInputFrames * static_cast<size_t>(m_channels)),
          m_output((kOutputFrames + 1) * static_cast<size_t>(m_channels)),
          m_outputPeriod(rateHz / std::gcd(rateHz, m_source->rateHz())),
          m_inputPeriod(m_source->rateHz() / std::gcd(rateHz, m_source->rateHz())) {}

    uint32_t rateHz() const override { return m_rateHz; }
    int channels() const override { return m_channels; }

    size_t read(float* out, size_t frames) override { return take(out, frames); }

    // Restarts the filter on an output frame that falls exactly on a source
    // frame, some way before `frame`, and drops the output up to `frame`:
    // the frames that follow are those that playing from the start gives.
    bool seek(uint64_t frame) override {
        const uint64_t preroll = std::min(frame, kSeekPrerollFrames);
        const uint64_t periods = (frame - preroll) / m_outputPeriod;
        if (!m_source->seek(periods * m_inputPeriod) || soxr_clear(m_soxr.get()) != nullptr) {
            return false;
        }
        m_inputFrames = m_inputUsed = 0;
        m_outputFrames = m_outputUsed = 0;
        m_sourceEnded = m_drained = false;
        const uint64_t dropped = frame - periods * m_outputPeriod;
        return take(nullptr, static_cast<size_t>(dropped)) == dropped;
    }

    uint64_t lengthFrames() const override {
        return m_source->lengthFrames() * m_rateHz / m_source->rateHz();
    }
    bool runsAnywhere() const override { return m_source->runsAnywhere(); }

private:
    // Copies up to `frames` resampled frames into out, or drops them when
    // out is null, and returns how many there were.
    size_t take(float* out, size_t frames) {
        size_t framesDone = 0;
        while (framesDone < frames && (m_outputUsed < m_outputFrames || resample())) {
            const size_t count = std::min(frames - framesDone, m_outputFrames - m_outputUsed);
            if (out != nullptr) {
                std::copy_n(m_output.data() + m_outputUsed * m_channels, count * m_channels,
                            out + framesDone * m_channels);
            }
            m_outputUsed += count;
            framesDone += count;
        }
        return framesDone;
    }

    // Fills the output buffer afresh; false once the source and the
    // filter's tail are used up.
    bool resample() {
        m_outputFrames = m_outputUsed = 0;
        while (!m_drained && m_outputFrames == 0) {
            if (m_inputFrames == m_inputUsed && !m_sourceEnded) refill();
            // A null input tells libsoxr that the source has ended and makes
            // it flush what its filter still holds.
            const float* input =
                m_sourceEnded && m_inputFrames == m_inputUsed
                    ? nullptr
                    : m_input.data() + m_inputUsed * m_channels;
            size_t inputDone = 0;
            const soxr_error_t error =
                soxr_process(m_soxr.get(), input, m_inputFrames - m_inputUsed, &inputDone,
                             m_output.data(), kOutputFrames, &m_outputFrames);
            if (error) {
                m_outputFrames = 0;
                m_drained = true;
            }
            m_inputUsed += inputDone;
            if (input == nullptr && m_outputFrames == 0) m_drained = true;
        }
        return m_outputFrames > 0;
    }

    void refill() {
        m_inputFrames = m_source->read(m_input.data(), kInputFrames);
        m_inputUsed = 0;
        if (m_inputFrames < kInputFrames) m_sourceEnded = true;
    }

    std::unique_ptr<Decoder> m_source;
    SoxrPtr m_soxr;
    uint32_t m_rateHz;
    int m_channels;
    std::vector<float> m_input;  // interleaved, kInputFrames frames
    std::vector<float> m_output;  // interleaved, kOutputFrames frames and one to spare
    size_t m_outputFrames = 0;    // frames of m_output that hold resampled data
    size_t m_outputUsed = 0;      // frames of those already read
    size_t m_inputFrames = 0;    // frames of m_input that hold source data
    size_t m_inputUsed = 0;      // frames of those already passed to libsoxr
    bool m_sourceEnded = false;
    bool m_drained = false;
    // Output and source frames of the shortest stretch that spans a whole
    // number of frames at both rates.
    uint64_t m_outputPeriod;
    uint64_t m_inputPeriod;
};

}  // namespace

std::unique_ptr<Decoder> ResampleTo(std::unique_ptr<Decoder> source, uint32_t rateHz) {
    if (!source || rateHz == 0) return nullptr;
    if (source->rateHz() == rateHz) return source;

    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    SoxrPtr soxr(soxr_create(source->rateHz(), rateHz, static_cast<unsigned>(source->channels()),
                             &error, &io, &quality, nullptr));
    if (error || !soxr) return nullptr;
    return std::make_unique<Resampler>(std::move(source), std::move(soxr), rateHz);
}

}  // namespace zel::playback
