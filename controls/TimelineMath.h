// The timeline's arithmetic, free of any window: where a frame is drawn,
// which frame a pixel stands for, the time readout, the loop region a drag
// selects and the peak envelope of each pixel column.
#pragma once

#include "matching/WaveformOverview.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::controls {

// Shorter loops are refused: their wrap would be little more than the fades.
constexpr double kMinLoopSeconds = 0.05;
// A press that moves less than this before it is released is a click.
constexpr int kDragThresholdPx = 3;

struct LoopRegion {
    uint64_t start = 0;  // first frame
    uint64_t end = 0;    // one past the last frame
    bool operator==(const LoopRegion& other) const {
        return start == other.start && end == other.end;
    }
};

// The strip's x axis: widthPx pixels for lengthFrames frames. Pixel x shows
// the frames from FrameAtPixel(x) up to FrameAtPixel(x + 1).
class TimelineScale {
public:
    TimelineScale(uint64_t lengthFrames, int widthPx);

    // The frame at the left edge of pixel x; x outside the strip is clamped
    // to it, so the right edge (x >= widthPx) is the length.
    uint64_t FrameAtPixel(int x) const;
    // The pixel column that shows frame; the length itself is the last column.
    int PixelAtFrame(uint64_t frame) const;
    // The region between a press at pressX and a release at releaseX, in
    // either order; none when it is shorter than kMinLoopSeconds.
    std::optional<LoopRegion> RegionFromDrag(int pressX, int releaseX, uint32_t rateHz) const;

private:
    uint64_t m_lengthFrames;
    int m_widthPx;
};

// "m:ss.s", the tenths cut, not rounded; minutes run past 59.
std::string FormatTime(uint64_t frame, uint32_t rateHz);
// The whole tenths of a second before `frame`, which is what FormatTime shows.
uint64_t TenthsAt(uint64_t frame, uint32_t rateHz);
// Frames from `position` on until a playing timeline shows something else:
// the readout's next tenth, the playhead's next column when columns pass
// faster than tenths, the loop's wrap at `wrapFrame` (when there is one
// ahead) or the end. At least 1.
uint64_t FramesUntilChange(uint64_t position, uint64_t lengthFrames, int widthPx, uint32_t rateHz,
                           std::optional<uint64_t> wrapFrame);

// "position / length", each as FormatTime.
std::string ReadoutText(uint64_t positionFrame, uint64_t lengthFrames, uint32_t rateHz);

// A loop region as it would be set: none when it is shorter than
// kMinLoopSeconds or reversed.
std::optional<LoopRegion> CheckedRegion(uint64_t start, uint64_t end, uint32_t rateHz);

// position moved by deltaFrames, kept within 0..lengthFrames.
uint64_t SteppedFrame(uint64_t positionFrame, int64_t deltaFrames, uint64_t lengthFrames);

// The peak envelope of each of widthPx columns for a file of lengthFrames
// frames, from its overview columns of framesPerColumn frames each. Pixels
// beyond what the overview covers yet are absent: the result may be shorter
// than widthPx.
std::vector<matching::OverviewColumn> PixelEnvelope(
    const std::vector<matching::OverviewColumn>& overview, uint64_t framesPerColumn,
    uint64_t lengthFrames, int widthPx);

}  // namespace zel::controls
