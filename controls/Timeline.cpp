/*
 * Paints the strip in layers and turns mouse gestures into signals. The setters store what to show
 * and schedule repaints; paintEvent then copies a cached waveform image and draws progress,
 * region, playhead and readout over it. Pixels and frames are converted through scale(), which is
 * built anew from the current length and width, so a change of either has to refresh the cached
 * playhead column and readout box. The mouse handlers share the press and drag columns and only
 * emit requests, leaving position and region to the setters.
 */
#include "controls/Timeline.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zel::controls {

namespace {

const QColor kBackground(0, 0, 0);
const QColor kEnvelope(255, 128, 128);  // slot 1's colour: the overview is its file's
const QColor kPlayhead(255, 255, 255);
const QColor kRegionOn(255, 255, 255, 72);
const QColor kRegionOff(255, 255, 255, 28);
const QColor kProgress(96, 96, 96);
const QColor kReadoutText(255, 255, 255);
const QColor kReadoutBox(0, 0, 0, 160);
constexpr int kProgressHeightPx = 3;
constexpr int kReadoutMarginPx = 3;
// A readout holding a character outside this set is still drawn, but through GlyphLine's slower
// drawText path.
const std::string kReadoutCharacters = "0123456789:./ ";

}  // namespace

Timeline::Timeline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    m_readoutGlyphs.setFont(font(), kReadoutCharacters);
    m_readout = ReadoutText(0, 0, 0);
    placeReadout();
}

void Timeline::setLength(uint64_t lengthFrames, uint32_t rateHz) {
    if (lengthFrames == m_lengthFrames && rateHz == m_rateHz)
        return;
    m_lengthFrames = lengthFrames;
    m_rateHz = rateHz;
    // Without a length there is nothing to seek in, so a press under way is dropped and its
    // release will emit nothing.
    if (lengthFrames == 0) {
        m_pressX.reset();
        m_dragX.reset();
    }
    update();  // the region moves with the scale
    // placeReadout has to come before refreshPlayhead: it empties m_readoutTenths, which makes
    // refreshPlayhead compose the text again even if the tenth is the same, as when only the
    // length changed.
    placeReadout();
    refreshPlayhead();
}

void Timeline::setPosition(uint64_t frame) {
    if (frame == m_position)
        return;
    m_position = frame;
    refreshPlayhead();
}

uint64_t Timeline::framesUntilChange() const {
    std::optional<uint64_t> wrap;
    // The loop's end counts as a coming change only while the position is still before it.
    if (m_loopOn && m_region && m_position < m_region->end)
        wrap = m_region->end;
    return FramesUntilChange(m_position, m_lengthFrames, width(), m_rateHz, wrap);
}

// Playback moves the playhead every tick, so only its old and new column and
// the readout are repainted, and the readout's text is made only when the
// tenth of a second it shows changes.
void Timeline::refreshPlayhead() {
    const int x = scale().PixelAtFrame(m_position);
    if (x != m_playheadX) {
        update(QRect(m_playheadX, 0, 1, height()));
        update(QRect(x, 0, 1, height()));
        m_playheadX = x;
    }
    const uint64_t tenths = TenthsAt(m_position, m_rateHz);
    // An empty m_readoutTenths never equals a number, so the text is always remade after
    // placeReadout.
    if (m_readoutTenths == tenths)
        return;
    m_readoutTenths = tenths;
    m_readout = ReadoutText(m_position, m_lengthFrames, m_rateHz);
    update(m_readoutBox);
}

// The box fits the longest readout the file can show, the position as long
// as the length in the widest digit, so it neither moves nor has to be
// measured again while playback runs.
void Timeline::placeReadout() {
    const QFontMetrics metrics = fontMetrics();
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    }
    QString longest = QString::fromStdString(ReadoutText(m_lengthFrames, m_lengthFrames, m_rateHz));
    for (QChar& c : longest) {
        if (c.isDigit())
            c = widest;
    }
    QRect box = metrics.boundingRect(longest).adjusted(-kReadoutMarginPx, 0, kReadoutMarginPx, 0);
    box.moveTopRight(QPoint(width() - 1, 0));
    // Repaints the place the old box covered, since the new one may be narrower or lie elsewhere.
    update(m_readoutBox);
    m_readoutBox = box;
    m_readoutTenths.reset();
}

void Timeline::setLoop(const std::optional<LoopRegion>& region, bool on) {
    if (region == m_region && on == m_loopOn)
        return;
    m_region = region;
    m_loopOn = on;
    update();
}

void Timeline::setProgress(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Compares whole filled pixels, not fractions: at width 400, going from 0.5 to 0.502 stays at
    // 200 and repaints nothing, while 0.503 gives 201.
    const bool changed = static_cast<int>(clamped * width()) != static_cast<int>(m_progress * width());
    m_progress = clamped;
    if (changed && !m_overview)
        update();
}

void Timeline::setOverview(std::shared_ptr<const Overview> overview, uint64_t framesPerColumn,
                           uint64_t overviewFrames) {
    m_overview = std::move(overview);
    m_framesPerColumn = framesPerColumn;
    m_overviewFrames = overviewFrames;
    invalidateWaveform();
}

void Timeline::setWaveformHidden(bool hidden) {
    if (hidden == m_waveformHidden)
        return;
    m_waveformHidden = hidden;
    invalidateWaveform();
}

bool Timeline::waveformShown() const { return m_overview && !m_waveformHidden; }

void Timeline::invalidateWaveform() {
    m_waveformDirty = true;
    update();
}

void Timeline::renderWaveform() {
    if (m_waveform.size() != size())
        m_waveform = QImage(size(), QImage::Format_RGB32);
    m_waveform.fill(kBackground);
    // Cleared before the early return below, so a plain background also counts as rendered and is
    // not redone on every paint.
    m_waveformDirty = false;
    ++m_waveformRenders;
    if (!waveformShown())
        return;
    QPainter painter(&m_waveform);
    painter.setPen(kEnvelope);
    const double half = (height() - 1) / 2.0;
    const std::vector<matching::OverviewColumn> pixels =
        PixelEnvelope(*m_overview, m_framesPerColumn, m_overviewFrames, width());
    for (size_t x = 0; x < pixels.size(); ++x) {
        // Maps 1 to the top row and -1 to the bottom: at height 101 half is 50, so 1 gives row 0,
        // 0 gives row 50 and -1 gives row 100. Values beyond that range are clamped to the edge
        // rows.
        const auto row = [half](float value) {
            return static_cast<int>(std::lround(half * (1.0 - std::clamp(value, -1.0f, 1.0f))));
        };
        const int column = static_cast<int>(x);
        painter.drawLine(column, row(pixels[x].max), column, row(pixels[x].min));
    }
}

void Timeline::drawProgress(QPainter& painter) const {
    if (m_overview || m_waveformHidden || m_progress <= 0.0)
        return;
    const int filled = static_cast<int>(m_progress * width());
    painter.fillRect(0, height() - kProgressHeightPx, filled, kProgressHeightPx, kProgress);
}

void Timeline::drawRegion(QPainter& painter) const {
    // A QRect made from two corner points includes both, so the right column is shaded too and a
    // span with left equal to right is still one pixel wide.
    const auto paintSpan = [&](int left, int right, const QColor& colour) {
        painter.fillRect(QRect(QPoint(left, 0), QPoint(right, height() - 1)), colour);
    };
    // A drag under way is shown in place of the stored region, in the weaker shade; min and max
    // allow dragging leftwards.
    if (m_dragX && m_pressX) {
        paintSpan(std::min(*m_pressX, *m_dragX), std::max(*m_pressX, *m_dragX), kRegionOff);
        return;
    }
    if (m_region && m_lengthFrames > 0) {
        const TimelineScale axis = scale();
        paintSpan(axis.PixelAtFrame(m_region->start), axis.PixelAtFrame(m_region->end),
                  m_loopOn ? kRegionOn : kRegionOff);
    }
}

void Timeline::paintEvent(QPaintEvent* event) {
    if (m_waveformDirty || m_waveform.size() != size())
        renderWaveform();
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The widget is opaque, so this copy must come first and cover the whole dirty rectangle. It
    // also wipes the old playhead and the translucent layers, which would otherwise build up with
    // each paint.
    painter.drawImage(dirty.topLeft(), m_waveform, dirty);
    drawProgress(painter);
    drawRegion(painter);
    if (m_lengthFrames > 0) {
        painter.setPen(kPlayhead);
        painter.drawLine(m_playheadX, 0, m_playheadX, height() - 1);
    }
    if (!dirty.intersects(m_readoutBox))
        return;
    painter.fillRect(m_readoutBox, kReadoutBox);
    painter.setPen(kReadoutText);
    m_readoutGlyphs.drawRightAligned(
        painter, m_readoutBox.adjusted(kReadoutMarginPx, 0, -kReadoutMarginPx, 0), m_readout);
}

void Timeline::resizeEvent(QResizeEvent*) {
    // All three depend on the width: the image, the box at the right edge and the playhead's
    // column.
    invalidateWaveform();
    placeReadout();
    refreshPlayhead();
}

void Timeline::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Glyph indexes and advances belong to one font, so the table is rebuilt before the box is
        // measured again.
        m_readoutGlyphs.setFont(font(), kReadoutCharacters);
        placeReadout();
    }
    QWidget::changeEvent(event);
}

void Timeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_lengthFrames == 0)
        return;
    m_pressX = event->position().toPoint().x();
    m_dragX.reset();
}

void Timeline::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressX)
        return;
    const int x = event->position().toPoint().x();
    // The threshold applies only until a drag has begun; after that, moving back near the press
    // still counts as dragging.
    if (!m_dragX && std::abs(x - *m_pressX) < kDragThresholdPx)
        return;
    m_dragX = x;
    update();
}

void Timeline::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressX)
        return;
    const int pressX = *m_pressX;
    const int x = event->position().toPoint().x();
    // The distance is tested again because a release can arrive without a move event that passed
    // the threshold.
    const bool dragged = m_dragX.has_value() || std::abs(x - pressX) >= kDragThresholdPx;
    // Cleared before any signal goes out, so an owner that calls back into the strip from its
    // handler finds no gesture in progress.
    m_pressX.reset();
    m_dragX.reset();
    update();
    if (!dragged) {
        // A click seeks to the column of the release, which may differ from the press by less than
        // the threshold.
        Q_EMIT seekRequested(scale().FrameAtPixel(x));
        return;
    }
    // A drag too short for a loop selects nothing.
    if (const std::optional<LoopRegion> region = scale().RegionFromDrag(pressX, x, m_rateHz))
        Q_EMIT loopSelected(region->start, region->end);
}

// The first click of a double click has sought already; the second press
// arrives here instead of mousePressEvent, and its release does nothing.
void Timeline::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_lengthFrames == 0)
        return;
    m_pressX.reset();
    m_dragX.reset();
    // The shaded region stays until the owner answers with setLoop.
    Q_EMIT loopCleared();
}

}  // namespace zel::controls
