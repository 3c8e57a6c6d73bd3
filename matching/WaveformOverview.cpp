// Min and max per column.
#include "matching/WaveformOverview.h"

#include "matching/Extremes.h"

#include <algorithm>

namespace zel::matching {

void WaveformOverview::add(const float* frames, size_t count, int channels) {
    const size_t width = static_cast<size_t>(channels);
    while (count > 0) {
        // Starts from a real sample, since starting from zero would stretch a column that never
        // reaches it.
        if (m_openFrames == 0) m_open = {frames[0], frames[0]};
        // Stops at the column's end: 300 frames on an empty column close it at 256 and leave 44
        // open for the next call.
        const size_t taken = std::min(count, kFramesPerColumn - m_openFrames);
        m_open = Widened(m_open, frames, taken * width);
        m_openFrames += taken;
        frames += taken * width;
        count -= taken;
        if (m_openFrames == kFramesPerColumn) {
            m_columns.push_back(m_open);
            m_openFrames = 0;
        }
    }
}

std::vector<OverviewColumn> WaveformOverview::take() {
    if (m_openFrames > 0) m_columns.push_back(m_open);
    // Keeps a second call from adding the partial column again.
    m_openFrames = 0;
    return std::move(m_columns);
}

}  // namespace zel::matching
