// The analyser panel: frame logic around the bar arithmetic and the blit.
#include "controls/AnalyserPanel.h"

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
    m_bFrameReady = false;
    m_bSetUp = true;
}

void CSpectrumView::Clear(int all) {
    m_bars.clear(SpectraPointers(), all);
}

int CSpectrumView::Draw() {
    if (!m_bSetUp || !IsOnScreen())
        return 1;
    ComputeBars();
    m_bFrameReady = true;
    repaint();
    return 1;
}

void CSpectrumView::ComputeBars() {
    if (m_pixels.empty())
        return;
    m_bars.computeTargets(SpectraPointers(), m_bEnabled != 0);
    Render();
}

void CSpectrumView::Render() {
    m_bars.render(m_bEnabled != 0, m_pixels.data(), m_nWidth, m_nHeight);
}

bool CSpectrumView::IsOnScreen() const {
    return isVisible() && !window()->isMinimized();
}

zel::bars::Spectra CSpectrumView::SpectraPointers() const {
    return {m_pSpectrum1, m_pSpectrum2, m_pSpectrum3};
}

void CSpectrumView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect client = contentsRect();
    // Black wherever the frame does not reach: all of it before Setup, and
    // the margin if the panel has been resized since.
    if (!m_bSetUp || client.size() != m_image.size())
        painter.fillRect(client, Qt::black);
    if (!m_bSetUp || m_image.isNull())
        return;
    if (!m_bFrameReady)
        ComputeBars();
    m_bFrameReady = false;
    ConvertForScreen();
    // A panel made smaller since Setup shows only what fits inside the frame.
    painter.setClipRect(client);
    painter.drawImage(client.topLeft(), m_image);
}

void CSpectrumView::ConvertForScreen() {
    const size_t rowBytes = static_cast<size_t>(m_nWidth) * zel::bars::kBytesPerPixel;
    for (int y = 0; y < m_nHeight; ++y) {
        // The buffer's first row is the panel's bottom line.
        const uint8_t* bgr = m_pixels.data() + static_cast<size_t>(m_nHeight - 1 - y) * rowBytes;
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        for (int x = 0; x < m_nWidth; ++x, bgr += zel::bars::kBytesPerPixel)
            line[x] = qRgb(bgr[2], bgr[1], bgr[0]);
    }
}
