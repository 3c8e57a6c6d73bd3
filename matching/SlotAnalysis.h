// What one decoding pass over a slot's file finds: level, length, clipping,
// bandwidth, the waveform overview and the opening for alignment.
#pragma once

#include "analysis/AudioFileInfo.h"
#include "matching/LoudnessProfile.h"
#include "matching/WaveformOverview.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zel::matching {

struct SlotAnalysis {
    // Alignment looks at this much of the start of every file.
    static constexpr double kOpeningSeconds = 20.0;
    // Quieter than this (-60 dBFS) is silence before the content starts.
    static constexpr float kSilenceLevel = 0.001f;

    uint32_t rateHz = 0;      // the mix rate everything here is measured at
    uint32_t fileRateHz = 0;  // the file's own; resampled when it differs
    int channels = 0;
    uint64_t frames = 0;          // decoded, at rateHz
    bool complete = true;         // false: decoding stopped well before the file's length
    double loudnessLufs = 0.0;    // integrated; -infinity below the absolute gate
    LoudnessProfile loudnessProfile;  // for the loudness of a stretch of the file
    double samplePeak = 0.0;      // linear, 1.0 = full scale
    double truePeak = 0.0;        // linear
    uint64_t fullScaleSamples = 0;
    uint64_t leadingSilenceFrames = 0;
    double bandLimitHz = 0.0;     // 0 for silence
    std::vector<OverviewColumn> overview;
    // Mono (the channels' mean) at rateHz, the first kOpeningSeconds.
    std::vector<float> opening;

    bool resampled() const { return fileRateHz != rateHz; }
    bool silent() const;  // below the loudness gate
};

// How an analysis hears about its progress and learns it is no longer wanted.
struct AnalysisControl {
    const std::atomic<bool>* cancel = nullptr;      // polled once per block
    std::function<void(double fraction)> progress;  // 0..1, from the analysing thread
};

// Decodes record's file once, as its slot would play it at rateHz. Empty when
// the file cannot be opened for decoding or the analysis was cancelled.
std::optional<SlotAnalysis> AnalyzeFile(const CAudioFileInfo& record, uint32_t rateHz,
                                        const AnalysisControl& control = {});

}  // namespace zel::matching
