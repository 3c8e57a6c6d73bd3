// Fuzz target: arbitrary file contents probed, analysed for matching through
// the slot's own decoders (resampled to the mix rate where the file's rate
// differs) and matched against themselves.
#include "analysis/AudioFileInfo.h"
#include "fuzz/OggPages.h"
#include "fuzz/ScratchFile.h"
#include "matching/MatchPlan.h"
#include "matching/SlotAnalysis.h"

#include <cmath>
#include <cstdlib>

namespace {

using zel::matching::SlotAnalysis;

constexpr uint32_t kMixRateHz = 44100;

bool NotANumber(double value) { return std::isnan(value); }

// What every analysis must hold, whatever it was fed.
void Check(const SlotAnalysis& a) {
    if (a.channels != 1 && a.channels != 2) std::abort();
    if (NotANumber(a.loudnessLufs) || a.loudnessLufs == HUGE_VAL) std::abort();
    if (!std::isfinite(a.samplePeak) || !std::isfinite(a.truePeak) || a.truePeak < a.samplePeak) std::abort();
    if (a.leadingSilenceFrames > a.frames) std::abort();
    if (a.overview.size() != (a.frames + 255) / 256) std::abort();
    const auto openingFrames = static_cast<uint64_t>(SlotAnalysis::kOpeningSeconds * kMixRateHz);
    if (a.opening.size() != std::min(a.frames, openingFrames)) std::abort();
    const auto& profile = a.loudnessProfile;
    if (profile.partFrames == 0 || profile.energies.size() != a.frames / profile.partFrames) std::abort();
    for (const double energy : profile.energies) {
        if (!std::isfinite(energy) || energy < 0.0) std::abort();
    }
    if (!(a.bandLimitHz >= 0.0 && a.bandLimitHz <= kMixRateHz / 2.0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CAudioFileInfo record;
    record.m_strPath = zel::fuzz::WriteScratchFile(data, size);
    record.Probe();
    if (record.GetType() == kTypeNone) return 0;
    const auto analysis = zel::matching::AnalyzeFile(record, kMixRateHz);
    if (!analysis) return 0;
    Check(*analysis);
    // A file against itself: its plan must neither shift nor amplify it.
    const zel::matching::MatchPlan plan = zel::matching::PlanMatch({&*analysis, &*analysis, nullptr});
    for (const auto& slot : plan.slots) {
        if (slot && (NotANumber(slot->gainDb) || slot->gainDb > 0.0)) std::abort();
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return zel::fuzz::MutateKeepingOggPages(data, size, maxSize, seed);
}
