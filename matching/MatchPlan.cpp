// Matching decisions and the audit's lines.
#include "matching/MatchPlan.h"

#include "matching/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zel::matching {

namespace {

// Lengths closer than this are heard as ending together.
constexpr double kLengthToleranceSeconds = 0.05;
// A band limit below this share of the widest other file's is one the
// analyser shows plainly.
constexpr double kBandLimitShare = 0.9;

// -0.00 reads as a gain where none is applied.
double Unsigned0(double value) { return value == 0.0 ? 0.0 : value; }

std::string Duration(double seconds) {
    return seconds >= 1.0 ? Format("%.1f s", seconds) : Format("%.0f ms", seconds * 1000.0);
}

// Builds one plan in place. The decide steps fill fields that later steps and the audit read, so
// they rely on the order PlanMatch calls them in. It refers to the caller's array and must not
// outlive it.
struct Planner {
    const std::array<const SlotAnalysis*, kSlots>& slots;
    MatchPlan plan;

    // Visits the filled slots in rising order with their zero-based index; a return inside a
    // visitor skips only the rest of that slot.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (int s = 0; s < kSlots; ++s) {
            if (slots[s]) visit(s, *slots[s]);
        }
    }

    // Where the file ends on slot 1's timeline: skipping 300 leading frames of 1000 leaves 700,
    // while a shift of -200 puts silence in front and gives 1200. It is negative when the shift
    // exceeds the file.
    int64_t alignedFrames(int s) const {
        return static_cast<int64_t>(slots[s]->frames) - plan.slots[s]->shiftFrames;
    }

    // Frames [from, to) of slot s's file play before the group ends.
    double heardLufs(int s) const {
        const SlotAnalysis& a = *slots[s];
        const int64_t shift = plan.slots[s]->shiftFrames;
        // A positive shift starts inside the file, a negative one at its first frame, the silence
        // using up part of the common length. With 900 common frames, shift 100 measures [100,
        // 1000) and shift -100 measures [0, 800).
        const auto from = static_cast<uint64_t>(std::max<int64_t>(0, shift));
        const auto to = static_cast<uint64_t>(std::max<int64_t>(0, shift + static_cast<int64_t>(plan.commonFrames)));
        // Too short a stretch for a loudness of its own is heard as the file's.
        if (to < from + a.loudnessProfile.blockFrames()) return a.loudnessLufs;
        return a.loudnessProfile.integratedLufs(from, std::min(to, a.frames));
    }

    bool audible(int s) const { return std::isfinite(plan.slots[s]->heardLufs); }

    // Gains lead down to the quietest audible slot: -14 and -18 LUFS give a target of -18 and
    // gains of -4 and 0 dB. A silent slot is left out of the minimum, as its -infinity would drag
    // the other gains to -infinity, and keeps gain 0.
    void decideGains() {
        forEach([&](int s, const SlotAnalysis&) { plan.slots[s]->heardLufs = heardLufs(s); });
        double quietest = std::numeric_limits<double>::infinity();
        forEach([&](int s, const SlotAnalysis&) {
            if (audible(s)) quietest = std::min(quietest, plan.slots[s]->heardLufs);
        });
        plan.targetLufs = quietest;
        forEach([&](int s, const SlotAnalysis&) {
            if (audible(s)) plan.slots[s]->gainDb = Unsigned0(quietest - plan.slots[s]->heardLufs);
        });
    }

    void decideShifts(const std::array<Alignment, kSlots>& alignments) {
        forEach([&](int s, const SlotAnalysis&) {
            SlotMatch& match = *plan.slots[s];
            if (s == 0) {
                match.alignment = {true, 0, false, 1.0};
                return;
            }
            // Kept even when unclear, because the audit prints its correlation. Shift and polarity
            // then stay at their defaults.
            match.alignment = alignments[s];
            match.aligned = slots[0] != nullptr && alignments[s].clear;
            if (!match.aligned) return;
            match.shiftFrames = alignments[s].offsetFrames;
            match.invert = alignments[s].inverted;
        });
    }

    void decideLength() {
        int64_t shortest = std::numeric_limits<int64_t>::max();
        forEach([&](int s, const SlotAnalysis&) { shortest = std::min(shortest, alignedFrames(s)); });
        // With no slot filled the starting maximum is still there and means no length. A negative
        // minimum, from a shift past a file's end, becomes 0 before the unsigned cast could turn
        // it into a huge count.
        plan.commonFrames = shortest == std::numeric_limits<int64_t>::max()
                                ? 0
                                : static_cast<uint64_t>(std::max<int64_t>(0, shortest));
    }

    void add(std::string line) { plan.audit.push_back(std::move(line)); }

    // A gain that two decimals would round to zero counts as none, so more than one slot can be
    // named the quietest.
    void auditLevels() {
        int audibleSlots = 0;
        forEach([&](int s, const SlotAnalysis&) {
            const SlotMatch& match = *plan.slots[s];
            if (!audible(s)) {
                add(Format("slot %d is silent (below the loudness gate): no gain", s + 1));
            } else if (match.gainDb < -0.005) {
                add(Format("slot %d is %.2f LU louder than the quietest: gain %.2f dB", s + 1, -match.gainDb,
                           match.gainDb));
            } else {
                add(Format("slot %d is the quietest (%.2f LUFS): gain 0.00 dB", s + 1, match.heardLufs));
            }
            audibleSlots += audible(s) ? 1 : 0;
        });
        if (audibleSlots < 2) return;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        forEach([&](int s, const SlotAnalysis&) {
            if (!audible(s)) return;
            low = std::min(low, plan.slots[s]->heardLufs + plan.slots[s]->gainDb);
            high = std::max(high, plan.slots[s]->heardLufs + plan.slots[s]->gainDb);
        });
        add(Format("levels matched to %.2f LUFS: %.2f LU left", plan.targetLufs, Unsigned0(high - low)));
    }

    void auditShifts() {
        forEach([&](int s, const SlotAnalysis&) {
            if (s == 0 || !slots[0]) return;
            const SlotMatch& match = *plan.slots[s];
            if (!match.aligned) {
                add(Format("slot %d could not be aligned with slot 1 (correlation %.3f): not shifted", s + 1,
                           match.alignment.correlation));
                return;
            }
            const long long frames = std::llabs(match.shiftFrames);
            if (match.shiftFrames > 0) add(Format("slot %d starts %lld frames late: shifted", s + 1, frames));
            if (match.shiftFrames < 0) add(Format("slot %d starts %lld frames early: shifted", s + 1, frames));
            if (match.shiftFrames == 0) add(Format("slot %d starts with slot 1: not shifted", s + 1));
            if (match.invert) add(Format("slot %d is inverted: polarity restored", s + 1));
        });
    }

    void auditLengths() {
        int64_t longest = 0;
        forEach([&](int s, const SlotAnalysis&) { longest = std::max(longest, alignedFrames(s)); });
        bool endNamed = false;
        forEach([&](int s, const SlotAnalysis& a) {
            // In seconds, so that the tolerance holds at any rate: at 44100 Hz a file 2205 frames
            // short, exactly 0.05 s, is still passed over.
            const double shorter = static_cast<double>(longest - alignedFrames(s)) / a.rateHz;
            if (shorter <= kLengthToleranceSeconds) return;
            // Among files that tie for the shortest, only the first named is said to end play.
            const bool ends = !endNamed && alignedFrames(s) == static_cast<int64_t>(plan.commonFrames);
            endNamed = endNamed || ends;
            add(Format("slot %d is %s shorter%s", s + 1, Duration(shorter).c_str(), ends ? ": play ends with it" : ""));
        });
    }

    // The first pass learns whether channel counts and rates differ; the second names the files
    // that stand out. Resampling gets a line only when file rates differ: three 48000 Hz files
    // resampled to 44100 Hz get none.
    void auditContent() {
        bool mono = false, stereo = false;
        uint32_t lowRate = std::numeric_limits<uint32_t>::max(), highRate = 0;
        forEach([&](int, const SlotAnalysis& a) {
            (a.channels == 1 ? mono : stereo) = true;
            lowRate = std::min(lowRate, a.fileRateHz);
            highRate = std::max(highRate, a.fileRateHz);
        });
        forEach([&](int s, const SlotAnalysis& a) {
            if (a.fullScaleSamples > 0) {
                add(Format("slot %d has %llu full-scale samples: clipped", s + 1,
                           static_cast<unsigned long long>(a.fullScaleSamples)));
            }
            if (mono && stereo && a.channels == 1) add(Format("slot %d is mono among stereo files", s + 1));
            if (lowRate != highRate && a.resampled()) {
                add(Format("slot %d runs at %u Hz: resampled to %u Hz", s + 1, a.fileRateHz, a.rateHz));
            }
            auditBandLimit(s, a);
            if (!a.complete) {
                add(Format("slot %d decodes only partly: analysed as far as it decodes (%s)", s + 1,
                           Duration(static_cast<double>(a.frames) / a.rateHz).c_str()));
            }
        });
    }

    // A limit of 0 gives no line, nor does a lone file, for which widest stays 0. Against 20 kHz
    // the threshold is 18 kHz, so 16 kHz is reported and 19 kHz is not.
    void auditBandLimit(int s, const SlotAnalysis& a) {
        double widest = 0.0;
        forEach([&](int other, const SlotAnalysis& b) {
            if (other != s) widest = std::max(widest, b.bandLimitHz);
        });
        if (a.bandLimitHz > 0.0 && a.bandLimitHz < kBandLimitShare * widest) {
            add(Format("slot %d stops at %.1f kHz, well below the others (%.1f kHz)", s + 1, a.bandLimitHz / 1000.0,
                       widest / 1000.0));
        }
    }
};

}  // namespace

bool MatchPlan::allAligned() const {
    return std::all_of(slots.begin(), slots.end(), [](const auto& slot) { return !slot || slot->aligned; });
}

MatchPlan PlanMatch(const std::array<const SlotAnalysis*, kSlots>& slots,
                    const std::array<Alignment, kSlots>& alignments) {
    Planner planner{slots, {}};
    planner.forEach([&](int s, const SlotAnalysis& analysis) {
        // The entry must exist before the decide steps dereference it.
        planner.plan.slots[s] = SlotMatch{};
        planner.plan.rateHz = analysis.rateHz;
    });
    // Shifts set the common length, and both set the stretch whose loudness decides the gains; the
    // audit reads all of them.
    planner.decideShifts(alignments);
    planner.decideLength();
    planner.decideGains();
    planner.auditLevels();
    planner.auditShifts();
    planner.auditLengths();
    planner.auditContent();
    return planner.plan;
}

MatchPlan PlanMatch(const std::array<const SlotAnalysis*, kSlots>& slots) {
    std::array<Alignment, kSlots> alignments{};
    for (int s = 1; s < kSlots; ++s) {
        // Slot 1's rate is passed for both openings, so the analyses must share one rate. Pairs
        // with a file missing keep a default alignment.
        if (slots[0] && slots[s]) alignments[s] = Align(slots[0]->opening, slots[s]->opening, slots[0]->rateHz);
    }
    return PlanMatch(slots, alignments);
}

}  // namespace zel::matching
