// One line of text drawn from a fixed set of characters, as a run of glyphs
// looked up once for the font. The timeline's readout changes ten times a
// second, and laying it out and shaping it anew each time cost more than
// all the rest of the strip's paint.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>

#include <array>
#include <string>

class QPainter;
class QRect;

namespace zel::controls {

class GlyphLine {
public:
    // The characters the text will be made of, in the font; one the font
    // has no glyph for leaves the text that holds it to be drawn the
    // ordinary way.
    void setFont(const QFont& font, const std::string& characters);
    // Right-aligned and centred vertically in box, as QPainter::drawText
    // with Qt::AlignRight | Qt::AlignVCenter places it.
    void drawRightAligned(QPainter& painter, const QRect& box, const std::string& text);

private:
    bool layOut(const std::string& text);

    QFont m_font;
    QRawFont m_rawFont;
    std::array<quint32, 128> m_glyphs{};  // 0 for a character outside the set
    std::array<qreal, 128> m_advances{};
    QList<quint32> m_runGlyphs;
    QList<QPointF> m_runPositions;
    qreal m_runWidth = 0;
    qreal m_height = 0;  // the font's line, for centring
    qreal m_ascent = 0;
    QGlyphRun m_run;
};

}  // namespace zel::controls
