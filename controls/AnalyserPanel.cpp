// The analyser panel: frame logic around the bar arithmetic and the blit.
#include "controls/AnalyserPanel.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

CSpectrumView::CSpectrumView(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // The contents are painted in full on every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CSpectrumView::Setup() {
    const QRect client = contentsRect();
    m_nWidth = std::max(client.width(), 0);
    m_nHeight = std::max(client.height(), 0);
    m_pixels.assign(static_cast<size_t>(m_nWidth) * m_nHeight * zel::bars::kBytesPerPixel, 0);
    m_image = m_pixels.empty() ? QImage() : QImage(m_nWidth, m_nHeight, QImage::Format_RGB32);
    m_bars = zel::bars::AnalyserBars();
    Clear(0);
    m_unshown = QRegion();
    m_bPixelsStale = true;
    m_bScreenStale = true;
    m_bSetUp = true;
}

void CSpectrumView::Clear(int all) {
    m_bars.clear(SpectraPointers(), all);
}

int CSpectrumView::Draw() {
    if (!m_bSetUp || !IsOnScreen())
        return 1;
    ComputeBars();
    m_unshown += ConvertForScreen();
    if (!m_unshown.isEmpty())
        repaint(m_unshown);
    return 1;
}

void CSpectrumView::ComputeBars() {
    if (m_pixels.empty())
        return;
    m_bars.computeTargets(SpectraPointers(), m_bEnabled != 0);
    Render();
}

void CSpectrumView::Render() {
    // Once rendered in full the buffer holds m_renderedHeights, so only the
    // rows of bars whose heights change are rewritten.
    const bool enabled = m_bEnabled != 0;
    if (m_bPixelsStale)
        m_bars.render(enabled, m_pixels.data(), m_nWidth, m_nHeight);
    else
        m_bars.update(enabled, m_renderedHeights, m_pixels.data(), m_nWidth, m_nHeight);
    m_bPixelsStale = false;
    m_renderedHeights = enabled ? m_bars.m_shownHeight : zel::bars::BarHeights{};
}

bool CSpectrumView::IsOnScreen() const {
    return isVisible() && !window()->isMinimized();
}

zel::bars::Spectra CSpectrumView::SpectraPointers() const {
    return {m_pSpectrum1, m_pSpectrum2, m_pSpectrum3};
}

void CSpectrumView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect client = contentsRect();
    if (!(event->region() - client).isEmpty())
        drawFrame(&painter);
    // Black wherever the frame does not reach: all of it before Setup, and
    // the margin if the panel has been resized since.
    if (!m_bSetUp || client.size() != m_image.size())
        painter.fillRect(client, Qt::black);
    if (!m_bSetUp || m_image.isNull())
        return;
    if (m_unshown.isEmpty()) {
        ComputeBars();
        m_unshown += ConvertForScreen();
    }
    // Only what the paint covers is copied; a panel made smaller since Setup
    // shows only what fits inside the frame.
    const QRegion shown = event->region() & client;
    for (const QRect& rect : shown)
        painter.drawImage(rect.topLeft(), m_image, rect.translated(-client.topLeft()));
    // A frame of the paint's own can change bars outside what it covers;
    // they follow in a paint of their own, which computes nothing.
    m_unshown -= shown;
    if (!m_unshown.isEmpty())
        update(m_unshown);
}

QRect CSpectrumView::ConvertForScreen() {
    using namespace zel::bars;
    if (m_bScreenStale) {
        ConvertBlock(0, m_nWidth, 0, m_nHeight);
        m_screenHeights = m_renderedHeights;
        m_bScreenStale = false;
        return contentsRect();
    }
    // Each bar's columns hold its colour up to its height and black above,
    // so only the rows between its old and new height differ.
    QRect changed;
    const QPoint bottomLeft = contentsRect().topLeft() + QPoint(0, m_nHeight);
    for (int p = 0; p < kBarCount; ++p) {
        for (int s = 0; s < kSlotCount; ++s) {
            const int shown = std::min<int>(m_screenHeights[s][p], m_nHeight);
            const int rendered = std::min<int>(m_renderedHeights[s][p], m_nHeight);
            m_screenHeights[s][p] = m_renderedHeights[s][p];
            const int firstColumn = p * kColumnsPerGroup + s * kColumnsPerBar;
            const int columns = std::clamp(m_nWidth - firstColumn, 0, kColumnsPerBar);
            if (shown == rendered || columns == 0)
                continue;
            const int firstRow = std::min(shown, rendered);
            const int endRow = std::max(shown, rendered);
            ConvertBlock(firstColumn, columns, firstRow, endRow);
            changed |= QRect(bottomLeft.x() + firstColumn, bottomLeft.y() - endRow, columns,
                             endRow - firstRow);
        }
    }
    return changed;
}

void CSpectrumView::ConvertBlock(int firstColumn, int columns, int firstRow, int endRow) {
    const size_t rowBytes = static_cast<size_t>(m_nWidth) * zel::bars::kBytesPerPixel;
    for (int row = firstRow; row < endRow; ++row) {
        // The buffer's first row is the panel's bottom line.
        const uint8_t* bgr = m_pixels.data() + static_cast<size_t>(row) * rowBytes +
                             static_cast<size_t>(firstColumn) * zel::bars::kBytesPerPixel;
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(m_nHeight - 1 - row)) + firstColumn;
        for (int x = 0; x < columns; ++x, bgr += zel::bars::kBytesPerPixel)
            line[x] = qRgb(bgr[2], bgr[1], bgr[0]);
    }
}
