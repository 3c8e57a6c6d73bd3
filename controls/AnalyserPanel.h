// The analyser panel (CSpectrumView): three slots' spectrum bars side by side in the slot
// colours, rendered into a 24-bit pixel buffer and shown with one image draw.
#pragma once

#include "bars/AnalyserBars.h"

#include <QFrame>
#include <QImage>
#include <QRegion>

#include <cstdint>
#include <vector>

// Every operation runs on the window thread.
//
// One Draw() is exactly one frame: one ComputeBars (targets, one smoothing
// step, render) followed by an immediate repaint of the bars that changed,
// which only shows the frame; a frame in which no bar changed paints nothing.
// A paint that no Draw() asked for (the panel exposed, the window shown)
// computes a frame of its own first, so it too is one step; a paint that
// shows a frame Draw() has already computed adds none.
class CSpectrumView : public QFrame {
    Q_OBJECT

public:
    explicit CSpectrumView(QWidget* parent = nullptr);

    // Takes the client size, allocates the pixel buffer, builds the bin table,
    // sets the shown heights to 0 and clears with 0. Called once, after the
    // panel has been sized and the spectrum pointers set.
    void Setup();

    // Zeroes the spectra and the targets; with all non-zero the shown heights
    // as well, so the bars vanish at the next draw.
    void Clear(int all);

    // Computes and shows one frame, painted before the call returns. Does
    // nothing at all while the panel is not visible (hidden or minimised) or
    // before Setup. Returns 1.
    int Draw();

    // Read access for tests: the bar state and the frame last rendered
    // (Width() * Height() pixels, rows of Width() * 3 bytes, bottom row first,
    // blue-green-red).
    const zel::bars::AnalyserBars& Bars() const { return m_bars; }
    const uint8_t* Pixels() const { return m_pixels.data(); }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    int m_bEnabled = 1;  // 1 while the analyser is on; written by the controller
    // The dialog's three spectra of kSpectrumBins floats; read and zeroed here, never freed.
    float* m_pSpectrum1 = nullptr;
    float* m_pSpectrum2 = nullptr;
    float* m_pSpectrum3 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Targets from the spectra, then Render. Nothing while there are no pixels.
    void ComputeBars();
    // While enabled one smoothing step, then the image brought to the bars
    // (all black while not enabled).
    void Render();
    bool IsOnScreen() const;
    // Brings m_image in step with m_pixels: in full after Setup, else only
    // the rows of the bars whose heights changed since the last conversion.
    // Returns the rectangle around what changed, in widget coordinates: one
    // rectangle, since every rectangle of a region is painted, and sent to
    // the window system, as a request of its own (up to 126 a frame).
    QRect ConvertForScreen();
    // Copies rows [firstRow, endRow) (from the bottom) of columns
    // [firstColumn, firstColumn + columns) into m_image, flipping the rows.
    void ConvertBlock(int firstColumn, int columns, int firstRow, int endRow);
    zel::bars::Spectra SpectraPointers() const;

    zel::bars::AnalyserBars m_bars;
    int m_nWidth = 0;   // pixels of the client area, taken by Setup
    int m_nHeight = 0;  // pixels
    std::vector<uint8_t> m_pixels;  // m_nWidth * m_nHeight * 3 bytes, bottom-up BGR
    // m_pixels top row first, in the screen's own format: drawing it is a
    // plain copy, where drawing a 24-bit image would make Qt convert it
    // (allocating, on its worker threads) on every frame.
    QImage m_image;
    // The bar heights as drawn into m_pixels by the last Render, and as
    // m_image shows them; each is brought up to date in full while stale.
    zel::bars::BarHeights m_renderedHeights{};
    zel::bars::BarHeights m_screenHeights{};
    bool m_bPixelsStale = true;  // m_pixels is rendered in full while stale
    bool m_bScreenStale = true;
    bool m_bSetUp = false;
    // What of m_image the screen does not show yet, in widget coordinates;
    // while there is some, a computed frame waits to be shown and a paint
    // computes none of its own.
    QRegion m_unshown;
};
