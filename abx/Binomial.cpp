// Exact binomial tails with 128-bit integer counts.
#include "abx/Binomial.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace zel::abx {

namespace {

// C(100, 50) is about 1.0e29 and 2^100 about 1.3e30; the largest product
// formed on the way, C(n, i) * (n - i), stays below 1e32 < 2^128.
__extension__ typedef unsigned __int128 Count;

}  // namespace

double GuessingPValue(int correct, int trials) {
    if (trials < 0 || trials > kMaxExactTrials || correct < 0 || correct > trials)
        throw std::invalid_argument("p-value of " + std::to_string(correct) + " of " +
                                    std::to_string(trials) + " trials");
    Count ways = 1;  // C(trials, i)
    Count tail = 0;  // the ways of scoring at least `correct`
    for (int i = 0; i <= trials; ++i) {
        if (i >= correct)
            tail += ways;
        ways = ways * static_cast<Count>(trials - i) / static_cast<Count>(i + 1);
    }
    return static_cast<double>(std::ldexp(static_cast<long double>(tail), -trials));
}

std::string FormatPValue(double pValue) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, pValue,
                                      std::chars_format::general, 4);
    return std::string(text, result.ptr);
}

}  // namespace zel::abx
