// Matching as the window's slots see it: each slot's analysis, following its
// file when the blind test moves the files among the slots, and what matching
// does to each slot's stream.
#pragma once

#include "analysis/AudioFileInfo.h"
#include "matching/MatchPlan.h"
#include "matching/MatchRunner.h"
#include "matching/SlotAnalysis.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zel::matching {

// What matching does to one slot's stream; the default leaves it as it is.
struct SlotTreatment {
    float trim = 1.0f;  // linear, at most 1
    int64_t shiftFrames = 0;
    bool invert = false;

    bool sameShift(const SlotTreatment& other) const {
        return shiftFrames == other.shiftFrames && invert == other.invert;
    }
};

// Slots are numbered 1 to 3. Everything but the listener runs on the window
// thread; the listener runs on an analysis thread after every change of
// progress, state or plan (see MatchRunner).
class SlotMatching {
public:
    SlotMatching(uint32_t rateHz, std::function<void()> listener);

    // Starts analysing the file now in the slot, cancelling the analysis of
    // the one it held; the plan is gone until the analyses are done again.
    void load(int slot, const CAudioFileInfo& record);
    // Slot s now holds the file that slot order[s - 1] held; the plan
    // follows the files.
    void shuffle(const std::array<int, 3>& order);
    // Which file each slot holds, as shuffle leaves it, and a return to such
    // an arrangement. One file may be in two slots (the ABX test's X).
    const std::array<int, 3>& fileOrder() const { return m_fileOf; }
    void setFileOrder(const std::array<int, 3>& fileOf);
    // Analyses every file again at rateHz, the output's new rate; the plan
    // is gone until they are done.
    void setRate(uint32_t rateHz);
    // Takes the plan the analyses have made since; true when there is one.
    bool refresh();

    MatchRunner::SlotState state(int slot) const;
    // The finished analysis of the slot's file; null until then.
    std::shared_ptr<const SlotAnalysis> analysis(int slot) const;

    // The plan for the files where they are now, slot 1 the reference; none
    // while an analysis runs or when every slot is empty.
    const std::optional<MatchPlan>& plan() const { return m_plan; }

private:
    MatchPlan planForSlots(const MatchPlan& byFile) const;

    MatchRunner m_runner;
    std::shared_ptr<const MatchPlan> m_byFile;  // the runner's, last taken
    std::optional<MatchPlan> m_plan;
    // The runner's slot for each slot's file: the slot it was loaded into
    // before the blind test moved it.
    std::array<int, 3> m_fileOf{0, 1, 2};
};

// The treatment of slot 1..3 under plan; the default for an empty slot.
SlotTreatment TreatmentOf(const MatchPlan& plan, int slot);

}  // namespace zel::matching
