// From the three slots' analyses to what matching does, and the audit of
// what could still tell the files apart.
#pragma once

#include "matching/Alignment.h"
#include "matching/SlotAnalysis.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::matching {

constexpr int kSlots = 3;

struct SlotMatch {
    // The integrated loudness of what plays of the file once it is shifted
    // and ends with the others; -infinity below the gate.
    double heardLufs = 0.0;
    double gainDb = 0.0;  // 0 or less: matching only attenuates
    // Positive: skip this many leading frames; negative: put this many
    // frames of silence before the file.
    int64_t shiftFrames = 0;
    bool invert = false;
    // Slot 1 against itself, or a clear correlation peak; an unaligned slot
    // is not shifted.
    bool aligned = true;
    Alignment alignment;  // against slot 1 (slot 1: itself, correlation 1)
};

struct MatchPlan {
    std::array<std::optional<SlotMatch>, kSlots> slots;  // empty for an empty slot
    // Frames of slot 1's timeline that every slot fills once shifted:
    // playback ends there.
    uint64_t commonFrames = 0;
    // The mix rate of the analyses: every frame count here is at this rate,
    // so a plan is no use to an output running at any other.
    uint32_t rateHz = 0;
    double targetLufs = 0.0;  // the quietest audible slot's heard loudness
    std::vector<std::string> audit;  // plain-word lines, no file names

    bool allAligned() const;
};

// Aligns slots 2 and 3 with slot 1 (an FFT correlation each: run it off the
// window thread) and decides gains, shifts, polarity and the common length.
// An empty slot is null; slot 1 must be there for anything to align.
MatchPlan PlanMatch(const std::array<const SlotAnalysis*, kSlots>& slots);

// The same decisions from alignments found earlier (entry 0 unused).
MatchPlan PlanMatch(const std::array<const SlotAnalysis*, kSlots>& slots,
                    const std::array<Alignment, kSlots>& alignments);

}  // namespace zel::matching
