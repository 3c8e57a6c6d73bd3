// The decoding pass, feeding every measurement block by block so that
// memory stays bounded whatever the file's length.
#include "matching/SlotAnalysis.h"

#include "matching/BandLimit.h"
#include "matching/Extremes.h"
#include "matching/LoudnessMeter.h"
#include "matching/PeakMeter.h"
#include "matching/SlotDecoder.h"

#include <algorithm>
#include <cmath>

namespace zel::matching {

namespace {

// Decodes one file from start to end and measures it in a single pass. Each block of up to 4096
// frames goes to the loudness, peak, waveform, band limit and opening collectors in turn, and
// their results are gathered into one SlotAnalysis after the last block. The pass ends on a short
// or empty read. Cancellation, looked at before each read, and a decoder that will not open both
// give an empty result.
constexpr size_t kBlockFrames = 4096;
// Progress is told every 65536 frames, about 1.5 s of sound at 44100 Hz.
constexpr unsigned kBlocksPerProgress = 16;

// Finds where the content starts and keeps the mono opening.
class OpeningCollector {
public:
    OpeningCollector(uint32_t rateHz, SlotAnalysis& result)
        : m_result(result), m_openingFrames(static_cast<size_t>(SlotAnalysis::kOpeningSeconds * rateHz)) {
        m_result.opening.reserve(m_openingFrames);
    }

    void add(const float* frames, size_t count, uint64_t firstFrame) {
        const size_t width = static_cast<size_t>(m_result.channels);
        if (!m_heard) findContent(frames, count, firstFrame);
        std::vector<float>& opening = m_result.opening;
        // Falls to 0 once the opening is full, so later blocks only help to find the content.
        const size_t taken = std::min(count, m_openingFrames - opening.size());
        const size_t start = opening.size();
        opening.resize(start + taken);
        for (size_t i = 0; i < taken; ++i) {
            float sum = 0.0f;
            for (size_t c = 0; c < width; ++c) sum += frames[i * width + c];
            opening[start + i] = sum / static_cast<float>(width);
        }
    }

    // A file that never rises above silence is silent from start to end.
    void finish(uint64_t frames) {
        if (!m_heard) m_result.leadingSilenceFrames = frames;
    }

private:
    // Silent blocks are passed over whole; the first that is not is searched.
    void findContent(const float* frames, size_t count, uint64_t firstFrame) {
        const size_t width = static_cast<size_t>(m_result.channels);
        if (AbsPeak(frames, count * width) <= SlotAnalysis::kSilenceLevel) return;
        // The search below has no bound of its own: the check above has shown that some frame
        // exceeds the level.
        size_t frame = 0;
        while (AbsPeak(frames + frame * width, width) <= SlotAnalysis::kSilenceLevel) ++frame;
        m_heard = true;
        m_result.leadingSilenceFrames = firstFrame + frame;
    }

    SlotAnalysis& m_result;
    size_t m_openingFrames;
    bool m_heard = false;
};

bool Cancelled(const AnalysisControl& control) {
    // A null flag means the analysis cannot be cancelled.
    return control.cancel && control.cancel->load(std::memory_order_relaxed);
}

// The probe's length is in whole seconds, estimated for some MPEG files; a
// decode that falls short of it by more than this did not reach the end.
bool ReachedTheEnd(uint64_t frames, const CAudioFileInfo& record, uint32_t rateHz) {
    const double expected = static_cast<double>(record.m_nDuration) * rateHz;
    // For 100 s at 44100 Hz, 98 % less one second is 4277700 frames, so 97 s decoded is enough. A
    // duration of 0 always passes.
    return static_cast<double>(frames) + rateHz >= 0.98 * expected;
}

}  // namespace

bool SlotAnalysis::silent() const { return !std::isfinite(loudnessLufs); }

std::optional<SlotAnalysis> AnalyzeFile(const CAudioFileInfo& record, uint32_t rateHz,
                                        const AnalysisControl& control) {
    auto decoder = OpenSlotDecoder(record, rateHz);
    if (!decoder) return std::nullopt;
    SlotAnalysis result;
    result.rateHz = rateHz;
    result.fileRateHz = record.m_nSampleRate;
    // Set before the first block, as OpeningCollector reads the channel count through its
    // reference to result.
    result.channels = decoder->channels();

    LoudnessMeter loudness(result.channels, rateHz);
    PeakMeter peaks(result.channels);
    WaveformOverview overview;
    BandLimitEstimator band(rateHz);
    OpeningCollector opening(rateHz, result);
    // At least 1, since a probed duration of 0 would otherwise make the progress divide by zero.
    const double expectedFrames = std::max(1.0, static_cast<double>(record.m_nDuration) * rateHz);

    std::vector<float> block(kBlockFrames * static_cast<size_t>(result.channels));
    for (unsigned blocks = 1;; ++blocks) {
        if (Cancelled(control)) return std::nullopt;
        const size_t got = decoder->read(block.data(), kBlockFrames);
        if (got == 0) break;
        loudness.add(block.data(), got);
        peaks.add(block.data(), got);
        overview.add(block.data(), got, result.channels);
        band.add(block.data(), got, result.channels);
        // Passed before the count grows, so result.frames is still the index of this block's first
        // frame.
        opening.add(block.data(), got, result.frames);
        result.frames += got;
        if (control.progress && blocks % kBlocksPerProgress == 0) {
            // The duration is inexact and can be overrun; 1.0 is kept for the end.
            control.progress(std::min(0.99, static_cast<double>(result.frames) / expectedFrames));
        }
        if (got < kBlockFrames) break;
    }
    // Needs the full frame count, which becomes the leading silence when nothing was heard.
    opening.finish(result.frames);
    result.complete = ReachedTheEnd(result.frames, record, rateHz);
    result.loudnessLufs = loudness.integratedLufs();
    result.loudnessProfile = loudness.profile();
    result.samplePeak = peaks.samplePeak();
    result.truePeak = peaks.truePeak();
    result.fullScaleSamples = peaks.fullScaleSamples();
    result.bandLimitHz = band.bandLimitHz();
    result.overview = overview.take();
    if (control.progress) control.progress(1.0);
    return result;
}

}  // namespace zel::matching
