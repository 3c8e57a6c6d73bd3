#include "controls/Timeline.h"

#include <QMouseEvent>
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

}  // namespace

Timeline::Timeline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    m_readout = ReadoutText(0, 0, 0);
}

void Timeline::setLength(uint64_t lengthFrames, uint32_t rateHz) {
    if (lengthFrames == m_lengthFrames && rateHz == m_rateHz)
        return;
    m_lengthFrames = lengthFrames;
    m_rateHz = rateHz;
    if (lengthFrames == 0) {
        m_pressX.reset();
        m_dragX.reset();
    }
    update();  // the region moves with the scale
    refreshPlayhead();
}

void Timeline::setPosition(uint64_t frame) {
    if (frame == m_position)
        return;
    m_position = frame;
    refreshPlayhead();
}

void Timeline::refreshPlayhead() {
    const int x = scale().PixelAtFrame(m_position);
    std::string readout = ReadoutText(m_position, m_lengthFrames, m_rateHz);
    if (x == m_playheadX && readout == m_readout)
        return;
    m_playheadX = x;
    m_readout = std::move(readout);
    update();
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
    const auto paintSpan = [&](int left, int right, const QColor& colour) {
        painter.fillRect(QRect(QPoint(left, 0), QPoint(right, height() - 1)), colour);
    };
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

void Timeline::paintEvent(QPaintEvent*) {
    if (m_waveformDirty || m_waveform.size() != size())
        renderWaveform();
    QPainter painter(this);
    painter.drawImage(0, 0, m_waveform);
    drawProgress(painter);
    drawRegion(painter);
    if (m_lengthFrames > 0) {
        painter.setPen(kPlayhead);
        painter.drawLine(m_playheadX, 0, m_playheadX, height() - 1);
    }
    const QString text = QString::fromStdString(m_readout);
    QRect box = painter.fontMetrics().boundingRect(text).adjusted(-kReadoutMarginPx, 0,
                                                                  kReadoutMarginPx, 0);
    box.moveTopRight(QPoint(width() - 1, 0));
    painter.fillRect(box, kReadoutBox);
    painter.setPen(kReadoutText);
    painter.drawText(box, Qt::AlignCenter, text);
}

void Timeline::resizeEvent(QResizeEvent*) {
    invalidateWaveform();
    refreshPlayhead();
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
    const bool dragged = m_dragX.has_value() || std::abs(x - pressX) >= kDragThresholdPx;
    m_pressX.reset();
    m_dragX.reset();
    update();
    if (!dragged) {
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
    Q_EMIT loopCleared();
}

}  // namespace zel::controls
