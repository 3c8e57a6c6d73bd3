/*
 * Maps audio frames to pixel columns and back, and builds the readout, drag regions, repaint
 * timing and peak envelope on that mapping. The two directions round oppositely: FrameAtPixel up,
 * PixelAtFrame down, so a column's first frame never lands in the column before it.
 * FramesUntilChange and PixelEnvelope rely on that pairing. Nothing is kept between calls except a
 * scale's length and width.
 */
#include "controls/TimelineMath.h"

#include <algorithm>
#include <cstdio>

namespace zel::controls {

// The width is raised to at least 1 because FrameAtPixel divides by it.
TimelineScale::TimelineScale(uint64_t lengthFrames, int widthPx)
    : m_lengthFrames(lengthFrames), m_widthPx(std::max(widthPx, 1)) {}

uint64_t TimelineScale::FrameAtPixel(int x) const {
    const int clamped = std::clamp(x, 0, m_widthPx);
    // Frames times pixels stays far inside 64 bits: a day at 192 kHz on a
    // strip of 100,000 pixels is below 2^61.
    // Rounded up: the first frame that PixelAtFrame puts into column x.
    const uint64_t width = static_cast<uint64_t>(m_widthPx);
    // With 10 frames on 4 pixels, x = 1 gives (10 + 3) / 4 = 3; PixelAtFrame puts frame 3 in
    // column 1 but frame 2 in column 0.
    return (m_lengthFrames * static_cast<uint64_t>(clamped) + width - 1) / width;
}

int TimelineScale::PixelAtFrame(uint64_t frame) const {
    if (m_lengthFrames == 0)
        return 0;
    const uint64_t clamped = std::min(frame, m_lengthFrames);
    const auto x = static_cast<int>(clamped * static_cast<uint64_t>(m_widthPx) / m_lengthFrames);
    return std::min(x, m_widthPx - 1);
}

std::optional<LoopRegion> TimelineScale::RegionFromDrag(int pressX, int releaseX,
                                                        uint32_t rateHz) const {
    return CheckedRegion(FrameAtPixel(std::min(pressX, releaseX)),
                         FrameAtPixel(std::max(pressX, releaseX)), rateHz);
}

uint64_t TenthsAt(uint64_t frame, uint32_t rateHz) {
    return rateHz == 0 ? 0 : frame * 10 / rateHz;
}

uint64_t FramesUntilChange(uint64_t position, uint64_t lengthFrames, int widthPx, uint32_t rateHz,
                           std::optional<uint64_t> wrapFrame) {
    uint64_t frames = UINT64_MAX;
    // Candidates at or behind position are ignored, which also keeps the unsigned subtraction from
    // wrapping.
    const auto upTo = [&](uint64_t frame) {
        if (frame > position)
            frames = std::min(frames, frame - position);
    };
    // At 11025 Hz from frame 0 this gives (11025 + 9) / 10 = 1103; frame 1102 still reads as tenth
    // 0.
    if (rateHz > 0)  // the first frame of the next tenth, rounded up as TenthsAt cuts
        upTo(((TenthsAt(position, rateHz) + 1) * rateHz + 9) / 10);
    // A playhead that moves a column less often than the readout's tenths
    // moves with them, at most a tenth late, so that both take one repaint.
    if (widthPx > 0 && uint64_t{rateHz} * static_cast<uint64_t>(widthPx) > 10 * lengthFrames) {
        const TimelineScale axis(lengthFrames, widthPx);
        // From the last column, the next left edge is the length itself.
        upTo(axis.FrameAtPixel(axis.PixelAtFrame(position) + 1));
    }
    upTo(lengthFrames);
    if (wrapFrame)
        upTo(*wrapFrame);
    return frames == UINT64_MAX ? 1 : frames;
}

std::string FormatTime(uint64_t frame, uint32_t rateHz) {
    const uint64_t tenths = TenthsAt(frame, rateHz);
    char text[32];
    // A minute is 600 tenths: 754 tenths print as 1:15.4.
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string ReadoutText(uint64_t positionFrame, uint64_t lengthFrames, uint32_t rateHz) {
    return FormatTime(positionFrame, rateHz) + " / " + FormatTime(lengthFrames, rateHz);
}

std::optional<LoopRegion> CheckedRegion(uint64_t start, uint64_t end, uint32_t rateHz) {
    // The order test comes first, as end - start would wrap for a reversed pair. At 44100 Hz the
    // minimum is 2205 frames; at rate 0 any non-empty region passes.
    if (end <= start || static_cast<double>(end - start) < kMinLoopSeconds * rateHz)
        return std::nullopt;
    return LoopRegion{start, end};
}

uint64_t SteppedFrame(uint64_t positionFrame, int64_t deltaFrames, uint64_t lengthFrames) {
    // The step is cut to the room left on its side before it is applied, so the result cannot wrap
    // below 0 or pass the length.
    const uint64_t from = std::min(positionFrame, lengthFrames);
    if (deltaFrames < 0)
        return from - std::min(from, static_cast<uint64_t>(-deltaFrames));
    return from + std::min(lengthFrames - from, static_cast<uint64_t>(deltaFrames));
}

std::vector<matching::OverviewColumn> PixelEnvelope(
    const std::vector<matching::OverviewColumn>& overview, uint64_t framesPerColumn,
    uint64_t lengthFrames, int widthPx) {
    std::vector<matching::OverviewColumn> pixels;
    if (overview.empty() || framesPerColumn == 0 || lengthFrames == 0 || widthPx <= 0)
        return pixels;
    const TimelineScale scale(lengthFrames, widthPx);
    pixels.reserve(static_cast<size_t>(widthPx));
    for (int x = 0; x < widthPx; ++x) {
        const uint64_t first = scale.FrameAtPixel(x) / framesPerColumn;
        // Rounded up to include a partly overlapped column, and at least one column when pixels
        // are narrower than that. For 1000 frames, 256 per column, on 2 pixels, pixel 0 takes
        // columns 0 to 1 and pixel 1 takes 1 to 3.
        const uint64_t end = std::max(first + 1, (scale.FrameAtPixel(x + 1) + framesPerColumn - 1) /
                                                     framesPerColumn);
        // Later pixels reach at least as far, so stopping here leaves a gapless prefix without
        // half-covered peaks.
        if (end > overview.size())
            break;
        matching::OverviewColumn peak = overview[first];
        for (uint64_t c = first + 1; c < end; ++c) {
            peak.min = std::min(peak.min, overview[c].min);
            peak.max = std::max(peak.max, overview[c].max);
        }
        pixels.push_back(peak);
    }
    return pixels;
}

}  // namespace zel::controls
