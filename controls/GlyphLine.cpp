/*
 * Draws short text as a positioned glyph run instead of shaping it on each draw. setFont fills
 * tables of glyph index and advance by character code, layOut builds a run from them, and
 * drawRightAligned paints that run, or calls QPainter::drawText when layOut refuses the text.
 */
#include "controls/GlyphLine.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zel::controls {

void GlyphLine::setFont(const QFont& font, const std::string& characters) {
    m_font = font;
    const QFontMetricsF metrics(font);
    m_height = metrics.height();
    m_ascent = metrics.ascent();
    m_rawFont = QRawFont::fromFont(font);
    m_glyphs.fill(0);
    if (!m_rawFont.isValid())
        return;
    const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(QString::fromStdString(characters));
    const QList<QPointF> advances = m_rawFont.advancesForGlyphIndexes(glyphs);
    // The tables pair byte i with glyph i, so the counts must agree; a character outside ASCII
    // takes several UTF-8 bytes and would break the pairing. Returning here leaves every entry 0,
    // which sends any non-empty text to drawText.
    if (glyphs.size() != static_cast<qsizetype>(characters.size()) || advances.size() != glyphs.size())
        return;
    for (size_t i = 0; i < characters.size(); ++i) {
        const auto c = static_cast<unsigned char>(characters[i]);
        if (c >= m_glyphs.size())
            continue;
        m_glyphs[c] = glyphs[static_cast<qsizetype>(i)];
        m_advances[c] = advances[static_cast<qsizetype>(i)].x();
    }
    m_run.setRawFont(m_rawFont);
}

bool GlyphLine::layOut(const std::string& text) {
    m_runGlyphs.resize(static_cast<qsizetype>(text.size()));
    m_runPositions.resize(static_cast<qsizetype>(text.size()));
    qreal x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= m_glyphs.size() || m_glyphs[c] == 0)
            return false;
        m_runGlyphs[static_cast<qsizetype>(i)] = m_glyphs[c];
        m_runPositions[static_cast<qsizetype>(i)] = QPointF(x, 0);
        x += m_advances[c];
    }
    m_runWidth = x;
    m_run.setGlyphIndexes(m_runGlyphs);
    m_run.setPositions(m_runPositions);
    return true;
}

void GlyphLine::drawRightAligned(QPainter& painter, const QRect& box, const std::string& text) {
    if (!layOut(text)) {
        painter.setFont(m_font);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(text));
        return;
    }
    const qreal baseline = box.top() + (box.height() - m_height) / 2 + m_ascent;
    painter.drawGlyphRun(QPointF(box.left() + box.width() - m_runWidth, baseline), m_run);
}

}  // namespace zel::controls
