// Gains, shifts, polarity, the common length and the audit's lines, decided
// from analyses and alignments made up for each case.
#include "matching/MatchPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zel::test {
namespace {

using matching::Alignment;
using matching::MatchPlan;
using matching::SlotAnalysis;

// Checks how a match plan is derived from per-slot analyses and from the alignments of slots 2 and
// 3 against slot 1, without reading audio. Slot() and Found() make the inputs, Plan() hands them
// to PlanMatch, and the tests compare the gains, shifts, polarity and common length that come
// back. The audit is checked as text through Has(), and Lines() prints it when a check fails. The
// cases keep no state between them, so their order does not matter.
constexpr uint32_t kRate = 44100;

// An unremarkable stereo file: its own rate equals the plan's rate and its band reaches 20 kHz. A
// test that wants a particular audit line overrides just the field behind it.
SlotAnalysis Slot(double lufs, double seconds) {
    SlotAnalysis a;
    a.rateHz = a.fileRateHz = kRate;
    a.channels = 2;
    a.loudnessLufs = lufs;
    a.frames = static_cast<uint64_t>(seconds * kRate);
    // A steady level: every stretch is as loud as the whole.
    a.loudnessProfile.partFrames = kRate / 100;
    // One energy per 10 ms part of 441 frames: 60 s is 2646000 frames, so 6000 parts. The profile
    // and loudnessLufs have to tell the same story unless a test sets them apart on purpose.
    a.loudnessProfile.energies.assign(a.frames / a.loudnessProfile.partFrames, matching::BlockEnergy(lufs));
    a.bandLimitHz = 20000.0;
    return a;
}

// A positive offset means the slot starts later than slot 1, a negative one earlier. The last
// value is the correlation.
Alignment Found(int64_t offset, bool inverted = false) { return {true, offset, inverted, 0.998}; }

// A null pointer stands for an empty slot. Slot 1 gets a default Alignment because the other two
// are measured against it.
MatchPlan Plan(const SlotAnalysis* a, const SlotAnalysis* b, const SlotAnalysis* c,
               const Alignment& alignB = Found(0), const Alignment& alignC = Found(0)) {
    return matching::PlanMatch({a, b, c}, {Alignment{}, alignB, alignC});
}

// Compares whole lines, so a different digit or word counts as absent.
bool Has(const MatchPlan& plan, const std::string& line) {
    return std::find(plan.audit.begin(), plan.audit.end(), line) != plan.audit.end();
}

std::string Lines(const MatchPlan& plan) {
    std::string all;
    for (const auto& line : plan.audit) all += line + "\n";
    return all;
}

TEST(MatchPlan, AttenuatesEverySlotToTheQuietest) {
    const SlotAnalysis a = Slot(-18.32, 60), b = Slot(-19.59, 60), c = Slot(-14.0, 60);
    const MatchPlan plan = Plan(&a, &b, &c);
    // The target is the lowest loudness, -19.59, and a gain is the target minus the slot's own:
    // -19.59 + 18.32 = -1.27, and -19.59 + 14.0 = -5.59 for slot 3. Gains are never positive here.
    EXPECT_NEAR(plan.slots[0]->gainDb, -1.27, 1e-9);
    EXPECT_EQ(plan.slots[1]->gainDb, 0.0);
    EXPECT_NEAR(plan.slots[2]->gainDb, -5.59, 1e-9);
    EXPECT_NEAR(plan.targetLufs, -19.59, 1e-9);
    EXPECT_TRUE(Has(plan, "slot 1 is 1.27 LU louder than the quietest: gain -1.27 dB")) << Lines(plan);
    EXPECT_TRUE(Has(plan, "slot 2 is the quietest (-19.59 LUFS): gain 0.00 dB")) << Lines(plan);
    EXPECT_TRUE(Has(plan, "levels matched to -19.59 LUFS: 0.00 LU left")) << Lines(plan);
}

// Minus infinity would win any search for the quietest slot, so silence has to be left out of it.
// The target is then slot 3's -20, which gives slot 1 a gain of -2.
TEST(MatchPlan, ASilentSlotGetsNoGainAndSetsNoTarget) {
    const SlotAnalysis a = Slot(-18.0, 60), b = Slot(-std::numeric_limits<double>::infinity(), 60),
                       c = Slot(-20.0, 60);
    const MatchPlan plan = Plan(&a, &b, &c);
    EXPECT_EQ(plan.slots[1]->gainDb, 0.0);
    EXPECT_NEAR(plan.slots[0]->gainDb, -2.0, 1e-9);
    EXPECT_TRUE(Has(plan, "slot 2 is silent (below the loudness gate): no gain")) << Lines(plan);
}

// What plays is matched: a file whose loud coda lies past the common end is
// as loud as its other part, and a shifted one is measured from its shift.
TEST(MatchPlan, MatchesTheLoudnessOfWhatPlays) {
    const SlotAnalysis a = Slot(-20.0, 60), shifted = Slot(-23.0, 60);
    SlotAnalysis coda = Slot(-20.0, 70);
    const size_t parts = coda.loudnessProfile.energies.size();
    // 70 s make 7000 parts, so the loud stretch begins at part 6000, exactly where the 60 s of
    // slot 1 end.
    std::fill(coda.loudnessProfile.energies.begin() + static_cast<std::ptrdiff_t>(parts * 6 / 7),
              coda.loudnessProfile.energies.end(), matching::BlockEnergy(-8.0));
    // The whole-file figure disagrees with the first 60 s on purpose: a plan that used it would
    // not find -20 for this slot.
    coda.loudnessLufs = -12.0;
    SlotAnalysis late = shifted;
    // 500 parts are 5 s, the same length as the shift given to this slot below, so the loud
    // opening falls wholly before what plays.
    std::fill(late.loudnessProfile.energies.begin(), late.loudnessProfile.energies.begin() + 500,
              matching::BlockEnergy(-5.0));
    const MatchPlan plan = Plan(&a, &coda, &late, Found(0), Found(5 * kRate));
    // Slot 3 loses its first 5 s to the shift: 60 - 5 = 55 s remain in common.
    EXPECT_EQ(plan.commonFrames, 55u * kRate);
    EXPECT_NEAR(plan.slots[1]->heardLufs, -20.0, 1e-6);
    EXPECT_NEAR(plan.slots[2]->heardLufs, -23.0, 1e-6);
    // Slot 3 is the quietest of what is heard, so the other two come down by 3 dB from -20 to -23.
    EXPECT_NEAR(plan.slots[0]->gainDb, -3.0, 1e-6);
    EXPECT_NEAR(plan.slots[1]->gainDb, -3.0, 1e-6);
    EXPECT_EQ(plan.slots[2]->gainDb, 0.0);
}

TEST(MatchPlan, ShiftsPolarityAndTheCommonLength) {
    // Slot 2 comes 1105 frames late and upside down; slot 3 half a second early.
    const SlotAnalysis a = Slot(-20, 60), b = Slot(-20, 60), c = Slot(-20, 62.4);
    const MatchPlan plan = Plan(&a, &b, &c, Found(1105, true), Found(-int64_t{kRate} / 2));
    EXPECT_EQ(plan.slots[1]->shiftFrames, 1105);
    EXPECT_TRUE(plan.slots[1]->invert);
    EXPECT_EQ(plan.slots[2]->shiftFrames, -int64_t{kRate} / 2);
    // Slot 2 ends first: its 60 s start 1105 frames in, which leaves 60 s less 1105 frames on slot
    // 1's timeline.
    EXPECT_EQ(plan.commonFrames, 60u * kRate - 1105);
    EXPECT_TRUE(plan.allAligned());
    EXPECT_TRUE(Has(plan, "slot 2 starts 1105 frames late: shifted")) << Lines(plan);
    EXPECT_TRUE(Has(plan, "slot 2 is inverted: polarity restored")) << Lines(plan);
    EXPECT_TRUE(Has(plan, "slot 3 starts 22050 frames early: shifted")) << Lines(plan);
    // Slot 3 fills 62.9 s of slot 1's timeline once put half a second later.
    EXPECT_TRUE(Has(plan, "slot 1 is 2.9 s shorter")) << Lines(plan);
    // 1105 frames are about 0.025 s, so slot 2 ends at 59.975 s, 2.925 s before slot 3. Slot 1 is
    // also short, but only the slot that ends first gets the closing words.
    EXPECT_TRUE(Has(plan, "slot 2 is 2.9 s shorter: play ends with it")) << Lines(plan);
}

TEST(MatchPlan, AnUnalignedSlotIsNotShifted) {
    const SlotAnalysis a = Slot(-20, 60), b = Slot(-20, 60);
    // The failed alignment still carries an offset and an inversion. Neither may reach the plan,
    // and the correlation appears only in the audit.
    const MatchPlan plan = Plan(&a, &b, nullptr, Alignment{false, 4000, true, 0.213});
    EXPECT_FALSE(plan.slots[1]->aligned);
    EXPECT_EQ(plan.slots[1]->shiftFrames, 0);
    EXPECT_FALSE(plan.slots[1]->invert);
    EXPECT_FALSE(plan.slots[2]);
    // One slot that failed to align is enough to make this false.
    EXPECT_FALSE(plan.allAligned());
    EXPECT_TRUE(Has(plan, "slot 2 could not be aligned with slot 1 (correlation 0.213): not shifted")) << Lines(plan);
}

TEST(MatchPlan, LengthsWithin50MillisecondsNeedNoLine) {
    const SlotAnalysis a = Slot(-20, 60), b = Slot(-20, 60.04), c = Slot(-20, 59.7);
    const MatchPlan plan = Plan(&a, &b, &c);
    // Slot 1 is 40 ms behind the longest, slot 2, which is under the 50 ms limit. Slot 3 is
    // measured from the same longest slot: 60.04 - 59.7 = 340 ms.
    EXPECT_FALSE(Has(plan, "slot 1 is 40 ms shorter")) << Lines(plan);
    EXPECT_TRUE(Has(plan, "slot 3 is 340 ms shorter: play ends with it")) << Lines(plan);
    // The same expression as in Slot(), so both sides truncate to the same frame count.
    EXPECT_EQ(plan.commonFrames, static_cast<uint64_t>(59.7 * kRate));
}

TEST(MatchPlan, TheAuditNamesWhatCouldGiveTheAnswerAway) {
    SlotAnalysis a = Slot(-20, 60), b = Slot(-20, 60), c = Slot(-20, 60);
    a.fullScaleSamples = 1234;
    b.channels = 1;
    c.fileRateHz = 48000;
    b.bandLimitHz = 16000.0;
    c.complete = false;
    const MatchPlan plan = Plan(&a, &b, &c);
    // Each altered field has its own line, and slots 2 and 3 get two each.
    for (const char* line : {"slot 1 has 1234 full-scale samples: clipped", "slot 2 is mono among stereo files",
                             "slot 3 runs at 48000 Hz: resampled to 44100 Hz",
                             "slot 2 stops at 16.0 kHz, well below the others (20.0 kHz)",
                             "slot 3 decodes only partly: analysed as far as it decodes (60.0 s)"}) {
        EXPECT_TRUE(Has(plan, line)) << line << "\n" << Lines(plan);
    }
}

TEST(MatchPlan, AlikeFilesGetOnlyTheirGainsAndShifts) {
    const SlotAnalysis a = Slot(-20, 60), b = Slot(-20, 60);
    const MatchPlan plan = Plan(&a, &b, nullptr);
    // Compares the whole list, so an extra line or a changed order fails too. Slots that tie are
    // both called the quietest, and the empty slot adds nothing.
    EXPECT_EQ(plan.audit, (std::vector<std::string>{"slot 1 is the quietest (-20.00 LUFS): gain 0.00 dB",
                                                    "slot 2 is the quietest (-20.00 LUFS): gain 0.00 dB",
                                                    "levels matched to -20.00 LUFS: 0.00 LU left",
                                                    "slot 2 starts with slot 1: not shifted"}));
}

}  // namespace
}  // namespace zel::test
