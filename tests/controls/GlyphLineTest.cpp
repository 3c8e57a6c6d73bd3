// The readout's glyph runs: placed and inked as QPainter::drawText would
// draw the same text, and drawn by it when a character is outside the set.
#include "controls/GlyphLine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <functional>

using zel::controls::GlyphLine;

namespace {

// Placed away from the image's origin, so that a run which ignored the box's position would show
// up as shifted ink.
const QRect kBox(4, 3, 150, 20);
const std::string kCharacters = "0123456789:./ ";

QImage Drawn(const std::function<void(QPainter&)>& draw) {
    // The box ends at column 153 and row 22, so the 158 by 27 image leaves four pixels beyond it
    // on the right and below for ink that strays out.
    QImage image(kBox.right() + 5, kBox.bottom() + 5, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(QApplication::font());
    draw(painter);
    return image;
}

QImage ByDrawText(const std::string& text) {
    return Drawn([&](QPainter& p) {
        p.drawText(kBox, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(text));
    });
}

QImage ByGlyphLine(const std::string& text) {
    GlyphLine line;
    // The glyph set is fixed here, before drawing. Text with a character outside it takes the
    // drawText path.
    line.setFont(QApplication::font(), kCharacters);
    return Drawn([&](QPainter& p) { line.drawRightAligned(p, kBox, text); });
}

struct Ink {
    QRect bounds;
    double amount = 0;
};

Ink InkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int level = qGray(image.pixel(x, y));
            // Background pixels must be skipped, or the bounds would grow to the whole image.
            if (level == 0)
                continue;
            ink.bounds |= QRect(x, y, 1, 1);
            // White on black makes the grey level a measure of coverage, so half-covered edge
            // pixels count for about half.
            ink.amount += level;
        }
    }
    return ink;
}

}  // namespace

class GlyphLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsWhereDrawTextDraws_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("0:00.0 / 0:00.0");
        QTest::newRow("every digit") << QStringLiteral("98:76.5 / 43:21.0");
        QTest::newRow("hours of minutes") << QStringLiteral("123:59.9 / 480:00.0");
    }
    void drawsWhereDrawTextDraws() {
        QFETCH(QString, text);
        const Ink expected = InkOf(ByDrawText(text.toStdString()));
        const Ink drawn = InkOf(ByGlyphLine(text.toStdString()));
        // Two blank images would agree on every edge and amount, so the reference must contain
        // ink.
        QVERIFY(!expected.bounds.isEmpty());
        for (const int edge : {0, 1, 2, 3}) {
            const auto side = [edge](const QRect& r) {
                return edge == 0 ? r.left() : edge == 1 ? r.top() : edge == 2 ? r.right() : r.bottom();
            };
            // Each edge may be off by one pixel, which leaves room for different rounding of glyph
            // positions.
            QVERIFY2(std::abs(side(drawn.bounds) - side(expected.bounds)) <= 1,
                     qPrintable(QStringLiteral("edge %1: %2 against %3")
                                    .arg(edge)
                                    .arg(side(drawn.bounds))
                                    .arg(side(expected.bounds))));
        }
        // Catches missing or doubled glyphs inside matching bounds: for an expected amount of
        // 5000, 4500 to 5500 passes.
        QVERIFY(std::abs(drawn.amount - expected.amount) <= 0.1 * expected.amount);
    }

    // The images must match exactly here, with no tolerance. The second text starts with a
    // two-byte UTF-8 character, the first one has a minus sign, and a single such character sends
    // the whole text to drawText.
    void aCharacterOutsideTheSetIsDrawnByDrawText() {
        for (const std::string text : {"0:00.0 / -", "\xc3\xa9 1:00.0"})
            QCOMPARE(ByGlyphLine(text), ByDrawText(text));
    }
};

QTEST_MAIN(GlyphLineTest)
#include "GlyphLineTest.moc"
