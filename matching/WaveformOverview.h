// The peak envelope of a whole file at a fixed resolution, for the timeline.
#pragma once

#include "matching/Extremes.h"

#include <cstddef>
#include <vector>

namespace zel::matching {

// The lowest and highest sample of one column, both channels folded together.
using OverviewColumn = SampleRange;

class WaveformOverview {
public:
    // Fine enough for a timeline of any width up to a few seconds per
    // screen; an hour at 44.1 kHz takes about 5 MB.
    static constexpr size_t kFramesPerColumn = 256;

    void add(const float* frames, size_t count, int channels);

    // The columns so far; a last, partly filled column included.
    std::vector<OverviewColumn> take();

private:
    std::vector<OverviewColumn> m_columns;
    OverviewColumn m_open{0.0f, 0.0f};
    size_t m_openFrames = 0;
};

}  // namespace zel::matching
