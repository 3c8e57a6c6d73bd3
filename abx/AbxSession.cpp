// The trials of one ABX test and the texts of its outcome.
#include "abx/AbxSession.h"

#include "abx/Binomial.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace zel::abx {

int AbxOutcome::correctCount() const {
    return static_cast<int>(std::count_if(trials.begin(), trials.end(),
                                          [](const AbxTrial& trial) { return trial.right(); }));
}

std::optional<double> AbxOutcome::pValue() const {
    // Being complete also means that the correct answers cannot outnumber trialCount, which
    // GuessingPValue requires; it throws otherwise.
    if (!complete())
        return std::nullopt;
    return GuessingPValue(correctCount(), trialCount);
}

std::string ResultText(const AbxOutcome& outcome) {
    const std::string of = std::to_string(outcome.trialCount);
    if (const std::optional<double> p = outcome.pValue())
        return std::to_string(outcome.correctCount()) + " of " + of + " correct. p = " +
               FormatPValue(*p) + ": the chance of doing at least this well by guessing.";
    return "stopped after " + std::to_string(outcome.trials.size()) + " of " + of +
           " trials: no p-value, the number of trials was fixed in advance";
}

std::string TrialText(int number, const AbxTrial& trial) {
    return "trial " + std::to_string(number) + ": X=" + SideLetter(trial.x) +
           " answer=" + SideLetter(trial.answer) + (trial.right() ? " right" : " wrong");
}

double SteadyTrialClock::nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AbxSession::AbxSession(AbxSetup setup, XDraw& draw, TrialClock& clock)
    : m_setup(std::move(setup)), m_draw(draw), m_clock(clock) {
    // Checked before startTrial, so a refused setup uses up no draw. The upper limit equals
    // kMaxExactTrials, so GuessingPValue can take every count a session allows.
    if (m_setup.trialCount < kMinTrials || m_setup.trialCount > kMaxTrials)
        throw std::invalid_argument("an ABX test has " + std::to_string(kMinTrials) + " to " +
                                    std::to_string(kMaxTrials) + " trials, not " +
                                    std::to_string(m_setup.trialCount));
    m_trials.reserve(static_cast<size_t>(m_setup.trialCount));
    startTrial();
}

std::string AbxSession::progressText() const {
    // After the last answer trialNumber() is one past the count, so 17 of 16 is held at "trial 16
    // of 16".
    return "trial " + std::to_string(std::min(trialNumber(), m_setup.trialCount)) + " of " +
           std::to_string(m_setup.trialCount);
}

bool AbxSession::answer(AbxSide answer) {
    if (!running())
        return false;
    // The answer is stored before running() is asked again, because running() counts the stored
    // answers. After the last one it turns false, and no further X is drawn.
    m_trials.push_back({m_x, answer, m_clock.nowSeconds() - m_trialStartSeconds});
    if (running())
        startTrial();
    return true;
}

bool AbxSession::stop() {
    if (!running())
        return false;
    m_stopped = true;
    return true;
}

std::optional<AbxOutcome> AbxSession::outcome() const {
    // Holding the trials back until the end keeps the score from a caller that could otherwise
    // stop when it looks good.
    if (running())
        return std::nullopt;
    return AbxOutcome{m_setup.trialCount, m_trials};
}

void AbxSession::startTrial() {
    // X is drawn before the clock is read, so the time the draw takes is not counted in the
    // answer's seconds.
    m_x = m_draw.drawX();
    m_trialStartSeconds = m_clock.nowSeconds();
}

}  // namespace zel::abx
