// The ABX test's statistics: how likely a score is by guessing alone.
#pragma once

#include <string>

namespace zel::abx {

// The most trials the exact sum below stays within 128 bits for.
constexpr int kMaxExactTrials = 100;

// The one-sided binomial tail P(K >= correct | trials, 1/2): the chance that
// someone who guesses every trial scores at least `correct`. Summed exactly
// over integers, then divided once, so it is the correctly rounded value of
// the exact fraction to well within a double's precision. Throws
// std::invalid_argument unless 0 <= correct <= trials <= kMaxExactTrials.
double GuessingPValue(int correct, int trials);

// A p-value with four significant digits, as C's "%.4g" prints it in the C
// locale ("0.03841", "1.526e-05", "1"), whatever the process's locale is.
std::string FormatPValue(double pValue);

}  // namespace zel::abx
