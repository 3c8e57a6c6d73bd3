// The runner analyses files by the slot they were loaded into and aligns
// them with the first; a plan for the files where they are now re-bases
// those alignments on whatever file slot 1 holds.
#include "matching/SlotMatching.h"

#include <algorithm>
#include <cmath>

namespace zel::matching {

namespace {

// b's alignment against c, from the alignments of both against one reference.
Alignment Rebase(const Alignment& b, const Alignment& c) {
    // Both alignments are measured against the same reference, so it cancels out: offsets of 500
    // for b and 200 for c put b at 300 against c. Two files both inverted against the reference
    // are not inverted against each other, and the result is no surer than the weaker of the two.
    Alignment result;
    result.clear = b.clear && c.clear;
    result.offsetFrames = b.offsetFrames - c.offsetFrames;
    result.inverted = b.inverted != c.inverted;
    result.correlation = std::min(b.correlation, c.correlation);
    return result;
}

}  // namespace

SlotMatching::SlotMatching(uint32_t rateHz, std::function<void()> listener)
    : m_runner(rateHz, std::move(listener)) {}

void SlotMatching::load(int slot, const CAudioFileInfo& record) {
    m_runner.load(m_fileOf[slot - 1], record);
    // With m_byFile kept, a shuffle before the next refresh would bring back a plan made for the
    // old file.
    m_byFile.reset();
    m_plan.reset();
}

void SlotMatching::setRate(uint32_t rateHz) {
    if (rateHz == m_runner.rate())
        return;
    m_runner.setRate(rateHz);
    m_byFile.reset();
    m_plan.reset();
}

void SlotMatching::shuffle(const std::array<int, 3>& order) {
    const std::array<int, 3> before = m_fileOf;
    std::array<int, 3> after{};
    // With files {0, 1, 2}, an order of {2, 3, 1} leaves {1, 2, 0}.
    for (int s = 0; s < 3; ++s)
        after[s] = before[order[s] - 1];
    setFileOrder(after);
}

void SlotMatching::setFileOrder(const std::array<int, 3>& fileOf) {
    m_fileOf = fileOf;
    // With no plan taken yet, m_plan stays empty and the next refresh plans for the new order.
    if (m_byFile)
        m_plan = planForSlots(*m_byFile);
}

bool SlotMatching::refresh() {
    std::shared_ptr<const MatchPlan> byFile = m_runner.plan();
    // Compares pointers, not contents: the plan already taken is not worked out again.
    if (!byFile || byFile == m_byFile)
        return false;
    m_byFile = std::move(byFile);
    m_plan = planForSlots(*m_byFile);
    return true;
}

MatchRunner::SlotState SlotMatching::state(int slot) const {
    return m_runner.state(m_fileOf[slot - 1]);
}

std::shared_ptr<const SlotAnalysis> SlotMatching::analysis(int slot) const {
    return m_runner.analysis(m_fileOf[slot - 1]);
}

MatchPlan SlotMatching::planForSlots(const MatchPlan& byFile) const {
    std::array<std::shared_ptr<const SlotAnalysis>, 3> held;
    std::array<const SlotAnalysis*, 3> analyses{};
    std::array<Alignment, 3> alignments{};
    // Slot 1's file rebased on itself comes out at offset 0, not inverted. If slot 1 is empty, the
    // alignments stay at their defaults.
    const auto& reference = byFile.slots[m_fileOf[0]];
    for (int s = 0; s < 3; ++s) {
        const auto& file = byFile.slots[m_fileOf[s]];
        if (!file)
            continue;
        // Keeps the analysis alive while PlanMatch works on the bare pointer.
        held[s] = m_runner.analysis(m_fileOf[s]);
        analyses[s] = held[s].get();
        if (reference)
            alignments[s] = Rebase(file->alignment, reference->alignment);
    }
    return PlanMatch(analyses, alignments);
}

SlotTreatment TreatmentOf(const MatchPlan& plan, int slot) {
    const std::optional<SlotMatch>& match = plan.slots[slot - 1];
    if (!match)
        return {};
    SlotTreatment treatment;
    // Decibels to a linear factor: -6 dB gives about 0.5.
    treatment.trim = static_cast<float>(std::pow(10.0, match->gainDb / 20.0));
    treatment.shiftFrames = match->shiftFrames;
    treatment.invert = match->invert;
    return treatment;
}

}  // namespace zel::matching
