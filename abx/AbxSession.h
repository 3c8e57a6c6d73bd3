// One ABX test: A and B as they play, a fixed number of trials, an X drawn
// afresh for each, and the answers with the time each took.
#pragma once

#include "abx/XDraw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::abx {

constexpr int kMinTrials = 5;
constexpr int kMaxTrials = 100;
constexpr int kDefaultTrials = 16;

// A file as the test plays it.
struct AbxFile {
    std::string path;
    uint64_t sizeBytes = 0;
    std::string sha256;      // lowercase hex
    double gainDb = 0.0;
    int64_t shiftFrames = 0;  // at the mix rate
};

struct AbxLoop {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

struct AbxSetup {
    AbxFile a;
    AbxFile b;
    std::string device;       // the output device's name
    unsigned rateHz = 0;      // the mix rate
    double rampMs = 0.0;      // the switch's ramp
    std::optional<AbxLoop> loop;
    int trialCount = kDefaultTrials;  // kMinTrials..kMaxTrials, fixed before the first
};

struct AbxTrial {
    AbxSide x = AbxSide::A;
    AbxSide answer = AbxSide::A;
    double seconds = 0.0;  // from the trial's start to its answer
    bool right() const { return x == answer; }
};

// What a finished or stopped test shows: complete when every trial was
// answered, and only then with a p-value, since a test that may end when
// the score looks good is no longer the test the p-value is for.
struct AbxOutcome {
    int trialCount = 0;
    std::vector<AbxTrial> trials;  // the answered ones, in order
    bool complete() const { return static_cast<int>(trials.size()) == trialCount; }
    int correctCount() const;
    std::optional<double> pValue() const;
};

// "13 of 16 correct. p = 0.01064: the chance of doing at least this well by
// guessing." or "stopped after 9 of 16 trials: no p-value, the number of
// trials was fixed in advance".
std::string ResultText(const AbxOutcome& outcome);

// "trial 3: X=A answer=B wrong", `number` counting from 1.
std::string TrialText(int number, const AbxTrial& trial);

// Seconds from some fixed start; only differences are used.
class TrialClock {
public:
    virtual ~TrialClock() = default;
    virtual double nowSeconds() = 0;
};

// The monotonic clock, which a change of the system time does not move.
class SteadyTrialClock final : public TrialClock {
public:
    double nowSeconds() override;
};

// The score stays inside until the test is over: while it runs, only the
// trial's number and X (for building X's stream) are available.
class AbxSession {
public:
    // Draws the first X and starts its trial. Throws std::invalid_argument
    // when the trial count is outside kMinTrials..kMaxTrials.
    AbxSession(AbxSetup setup, XDraw& draw, TrialClock& clock);

    const AbxSetup& setup() const { return m_setup; }
    bool running() const { return !m_stopped && answeredCount() < m_setup.trialCount; }

    // The trial being heard, from 1; trialCount + 1 once all are answered.
    int trialNumber() const { return answeredCount() + 1; }
    // "trial 7 of 16".
    std::string progressText() const;
    AbxSide currentX() const { return m_x; }

    // Records the answer to the current trial and, unless it was the last,
    // draws the next X. False, and nothing recorded, when the test is over.
    bool answer(AbxSide answer);
    // Ends the test before its last trial. False when it was already over.
    bool stop();

    // The outcome once the test is over; nothing while it runs.
    std::optional<AbxOutcome> outcome() const;

private:
    int answeredCount() const { return static_cast<int>(m_trials.size()); }
    void startTrial();

    AbxSetup m_setup;
    XDraw& m_draw;
    TrialClock& m_clock;
    std::vector<AbxTrial> m_trials;
    AbxSide m_x = AbxSide::A;
    double m_trialStartSeconds = 0.0;
    bool m_stopped = false;
};

}  // namespace zel::abx
