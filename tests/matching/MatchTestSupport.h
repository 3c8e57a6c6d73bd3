// Helpers of the matching tests: a music-like signal and the analysis of a file.
#pragma once

#include "analysis/AudioFileInfo.h"
#include "matching/SlotAnalysis.h"
#include "tests/matching/MusicLike.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// frames of silence put before the samples (negative: that many frames cut).
inline std::vector<int16_t> Delayed(const std::vector<int16_t>& samples, int channels, int64_t frames) {
    if (frames < 0) return {samples.begin() + (-frames) * channels, samples.end()};
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels, 0);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

inline CAudioFileInfo Probed(const std::string& path) {
    CAudioFileInfo record;
    record.m_strPath = path;
    record.Probe();
    return record;
}

// The analysis at the mix rate; fails the test when the file is refused.
inline matching::SlotAnalysis Analysed(const std::string& path, uint32_t rateHz = 44100) {
    const auto analysis = matching::AnalyzeFile(Probed(path), rateHz);
    if (!analysis) {
        ADD_FAILURE() << path << " was not analysed";
        return {};
    }
    return *analysis;
}

}  // namespace zel::test
