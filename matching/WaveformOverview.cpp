// Min and max per column.
#include "matching/WaveformOverview.h"

#include <algorithm>

namespace zel::matching {

void WaveformOverview::add(const float* frames, size_t count, int channels) {
    const size_t width = static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i) {
        if (m_openFrames == 0) m_open = {frames[i * width], frames[i * width]};
        for (size_t c = 0; c < width; ++c) {
            const float sample = frames[i * width + c];
            m_open.min = std::min(m_open.min, sample);
            m_open.max = std::max(m_open.max, sample);
        }
        if (++m_openFrames == kFramesPerColumn) {
            m_columns.push_back(m_open);
            m_openFrames = 0;
        }
    }
}

std::vector<OverviewColumn> WaveformOverview::take() {
    if (m_openFrames > 0) m_columns.push_back(m_open);
    m_openFrames = 0;
    return std::move(m_columns);
}

}  // namespace zel::matching
