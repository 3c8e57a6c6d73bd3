// The draw's fairness and one ABX session driven trial by trial.
#include "abx/AbxSession.h"
#include "tests/abx/ScriptedDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <stdexcept>
#include <utility>

namespace zel::abx {
namespace {

// A clock that moves only when the test says.
class ManualClock final : public TrialClock {
public:
    double nowSeconds() override { return now; }
    // Tests advance this directly. Because it starts at 100, a session that stored the clock's
    // reading instead of the time elapsed would report 101.5 for a first trial of 1.5 seconds.
    double now = 100.0;
};

AbxSide Other(AbxSide side) { return side == AbxSide::A ? AbxSide::B : AbxSide::A; }

// Only the number of trials is set; the files, device and loop keep their defaults, which these
// session tests never look at.
AbxSetup SetupOf(int trials) {
    AbxSetup setup;
    setup.trialCount = trials;
    return setup;
}

// A million draws, so that the 0.5 % bound on the share of A is ten standard
// deviations (sqrt(n / 4) = 500 draws) wide and a fair source never fails it.
// Without memory, each draw changes side with odds one half as well, and the
// longest run stays near log2(n) = 20: 40 in a row comes once in a million runs.
TEST(SystemXDraw, IsAnEvenCoinWithoutMemory) {
    constexpr int kDraws = 1000000;
    SystemXDraw draw;
    int aCount = 0;
    int changes = 0;
    int run = 0;
    int longestRun = 0;
    // This draw is outside the count: it gives the first counted draw a predecessor, so there are
    // exactly kDraws chances to change side.
    AbxSide previous = draw.drawX();
    for (int i = 0; i < kDraws; ++i) {
        const AbxSide side = draw.drawX();
        aCount += side == AbxSide::A;
        changes += side != previous;
        run = side == previous ? run + 1 : 1;
        longestRun = std::max(longestRun, run);
        previous = side;
    }
    EXPECT_NEAR(aCount, kDraws / 2, 0.005 * kDraws);
    // Catches what the share of A cannot: a source alternating A, B, A, B is perfectly even but
    // changes side a million times.
    EXPECT_NEAR(changes, kDraws / 2, 0.005 * kDraws);
    // Catches a short stretch stuck on one side, which is too few draws to move either sum past
    // its 5000-draw margin.
    EXPECT_LT(longestRun, 40);
}

TEST(AbxSession, ListenerWhoHearsEveryXScoresAllAndTheTimeOfEachTrial) {
    const std::deque<AbxSide> xs = {AbxSide::A, AbxSide::B, AbxSide::B, AbxSide::A, AbxSide::B,
                                    AbxSide::A, AbxSide::A, AbxSide::B, AbxSide::B, AbxSide::A,
                                    AbxSide::B, AbxSide::A, AbxSide::B, AbxSide::A, AbxSide::A,
                                    AbxSide::B};
    // The draw consumes its own copy, so `xs` stays whole for the comparisons below. A scripted
    // list must hold a side for every draw the session makes, because taking the front of an empty
    // deque is undefined.
    ScriptedDraw draw(xs);
    ManualClock clock;
    AbxSession session(SetupOf(16), draw, clock);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(session.progressText(), "trial " + std::to_string(i + 1) + " of 16");
        EXPECT_EQ(session.currentX(), xs[static_cast<size_t>(i)]);
        EXPECT_FALSE(session.outcome()) << "the score shows before the last answer";
        // Trial i lasts 1.5 + i seconds, counted from the previous answer: 1.5 for the first and
        // 16.5 for the sixteenth. The steps are exact in binary, so no rounding builds up.
        clock.now += 1.5 + i;
        EXPECT_TRUE(session.answer(session.currentX()));
    }
    EXPECT_FALSE(session.running());
    // A finished session refuses both calls and returns false, so a late key press cannot alter
    // the score.
    EXPECT_FALSE(session.answer(AbxSide::A)) << "an answer after the end counts";
    EXPECT_FALSE(session.stop());

    const AbxOutcome outcome = *session.outcome();
    ASSERT_EQ(outcome.trials.size(), 16u);
    EXPECT_DOUBLE_EQ(outcome.trials[0].seconds, 1.5);
    EXPECT_DOUBLE_EQ(outcome.trials[15].seconds, 16.5);
    // All 16 right by guessing has the chance 1 / 2^16 = 1 / 65536, about 1.526e-05.
    EXPECT_EQ(ResultText(outcome),
              "16 of 16 correct. p = 1.526e-05: the chance of doing at least this well by "
              "guessing.");
    EXPECT_EQ(TrialText(2, outcome.trials[1]), "trial 2: X=B answer=B right");
}

// X is A throughout and the last three answers are B, which leaves 13 right. The p-value sums the
// ways to get 13 or more: (560 + 120 + 16 + 1) / 65536 = 0.01064.
TEST(AbxSession, WrongAnswersCountAgainstTheScore) {
    ScriptedDraw draw(std::deque<AbxSide>(16, AbxSide::A));
    ManualClock clock;
    AbxSession session(SetupOf(16), draw, clock);
    for (int i = 0; i < 16; ++i)
        session.answer(i < 13 ? AbxSide::A : AbxSide::B);
    const AbxOutcome outcome = *session.outcome();
    EXPECT_EQ(outcome.correctCount(), 13);
    EXPECT_EQ(ResultText(outcome),
              "13 of 16 correct. p = 0.01064: the chance of doing at least this well by "
              "guessing.");
    // TrialText takes the number people see, counted from 1, while the vector counts from 0.
    EXPECT_EQ(TrialText(14, outcome.trials[13]), "trial 14: X=A answer=B wrong");
}

// A guesser on the real draw scores about half: 100 trials, within 4.5 sigma.
TEST(AbxSession, GuesserScoresAboutHalf) {
    SystemXDraw draw;
    ManualClock clock;
    // The guesses are seeded but the draw is not, so the score differs from run to run.
    std::mt19937 guesses(7);
    AbxSession session(SetupOf(kMaxTrials), draw, clock);
    while (session.running())
        session.answer(guesses() & 1 ? AbxSide::A : AbxSide::B);
    const AbxOutcome outcome = *session.outcome();
    // The standard deviation is sqrt(100 / 4) = 5, so scores from 28 to 72 pass.
    EXPECT_NEAR(outcome.correctCount(), 50, 4.5 * 5);
    // Even the smallest possible value, 2^-100 or about 7.9e-31, must not be rounded to zero.
    EXPECT_GT(*outcome.pValue(), 0.0);
}

TEST(AbxSession, StoppedEarlyHasNoPValue) {
    ScriptedDraw draw(std::deque<AbxSide>(16, AbxSide::B));
    ManualClock clock;
    AbxSession session(SetupOf(16), draw, clock);
    for (int i = 0; i < 9; ++i)
        session.answer(AbxSide::B);
    // Nine answers are in, so the tenth trial is the one under way when the test stops.
    EXPECT_EQ(session.progressText(), "trial 10 of 16");
    EXPECT_TRUE(session.stop());
    EXPECT_FALSE(session.running());
    // currentX can still be asked after the stop, but the answer is refused and the outcome below
    // keeps its nine trials.
    EXPECT_FALSE(session.answer(Other(session.currentX())));

    const AbxOutcome outcome = *session.outcome();
    EXPECT_EQ(outcome.trials.size(), 9u);
    EXPECT_FALSE(outcome.pValue());
    EXPECT_EQ(ResultText(outcome),
              "stopped after 9 of 16 trials: no p-value, the number of trials was fixed in "
              "advance");
}

// Probes one step outside each limit, 4 and 101 trials; the constructor itself must throw. The
// three sessions share one draw, and its 101 sides are ample since none of them is answered.
TEST(AbxSession, TrialCountIsFiveToAHundred) {
    ScriptedDraw draw(std::deque<AbxSide>(101, AbxSide::A));
    ManualClock clock;
    EXPECT_THROW(AbxSession(SetupOf(kMinTrials - 1), draw, clock), std::invalid_argument);
    EXPECT_THROW(AbxSession(SetupOf(kMaxTrials + 1), draw, clock), std::invalid_argument);
    AbxSession fewest(SetupOf(kMinTrials), draw, clock);
    EXPECT_EQ(fewest.progressText(), "trial 1 of 5");
}

}  // namespace
}  // namespace zel::abx
