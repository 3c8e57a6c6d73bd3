// How far one signal is shifted against another, for tests that check two
// decodes or two streams of one source line up to the sample.
#pragma once

#include <algorithm>
#include <vector>

namespace zel::test {

// The lag in [-maxLag, maxLag] at which b best matches a (b[i + lag] ~ a[i]).
inline int BestLag(const std::vector<float>& a, const std::vector<float>& b, int maxLag) {
    int bestLag = 0;
    double best = -1e300;
    const size_t n = std::min(a.size(), b.size());
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t i = maxLag; i + maxLag < n; ++i) sum += double(a[i]) * b[i + lag];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

}  // namespace zel::test
