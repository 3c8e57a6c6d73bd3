// The slot label: the text it composes, how it paints it, and its clicks.
#include "controls/SlotLabel.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <string>

namespace {

// The size the main window gives a label: 290 x 18 dialog units.
constexpr int kLabelWidth = 435;
// Both sizes fix the picture that Paint returns, so the last pixel of the label is at (434, 28).
constexpr int kLabelHeight = 29;

// Indexed by slot number minus one. FindInk compares pixels with these values exactly, so one
// shade of difference in the label's background would count as ink everywhere.
const QColor kSlotColour[] = {QColor(255, 128, 128), QColor(128, 224, 128),
                              QColor(128, 128, 255)};

// Holds one label prepared for a slot. The control id is 999 + slot, so slots 1 to 3 get ids 1000
// to 1002.
struct Label {
    explicit Label(int slot) : widget(999 + slot) {
        widget.resize(kLabelWidth, kLabelHeight);
        widget.Setup(slot);
        widget.m_nSlot = static_cast<uint8_t>(slot);
    }
    // grab() renders the widget into a pixmap without it having to be shown. The fixed format
    // drops alpha, so that pixels and whole images compare like for like.
    QImage Paint() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    CSlotLabel widget;
};

// Rows and columns of the client area that hold anything but the background.
struct Ink {
    // -1 stands for no ink found. Any() needs to look at one edge only, because FindInk sets all
    // four together.
    int left = -1, right = -1, top = -1, bottom = -1;
    bool Any() const { return left >= 0; }
};

// Returns the smallest rectangle around the pixels that differ from the background, antialiased
// text edges included. The caller passes the contents rectangle, since the frame around it would
// count as ink too.
Ink FindInk(const QImage& image, const QRect& client, const QColor& background) {
    Ink ink;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = client.top(); y <= client.bottom(); ++y) {
        for (int x = client.left(); x <= client.right(); ++x) {
            if (image.pixelColor(x, y) == background)
                continue;
            if (!ink.Any()) {
                // The first hit has to set all four edges: taking the minimum with the initial -1
                // would leave left and top at -1 for good.
                ink = {x, x, y, y};
                continue;
            }
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

bool ColumnHasInk(const QImage& image, int x, const QRect& client, const QColor& background) {
    for (int y = client.top(); y <= client.bottom(); ++y)
        if (image.pixelColor(x, y) != background)
            return true;
    return false;
}

}  // namespace

class SlotLabelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot ending in _data to fill the table for the slot named without that
    // ending, then runs that one once for each row. The two names have to stay in step.
    void composesTheText_data();
    void composesTheText();
    void emptySlotShowsOnlyItsColour_data();
    void emptySlotShowsOnlyItsColour();
    void drawsNameAboveInfoFromTheTopCentred();
    void blindFormIsOneLineAtTheTop();
    void longNameIsElidedInTheMiddleKeepingTheMarks();
    void namesAreShownAsNames_data();
    void namesAreShownAsNames();
    void leftPressEmitsTheControlId();
};

// Each row streams its values in the order of the columns, and their types must match both
// addColumn here and QFETCH in the test. That is why literals are wrapped in QByteArray where no
// concatenation makes them one.
void SlotLabelTest::composesTheText_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray info = "MPEG 1 Layer III, Joint Stereo, 128 kbit/s, 44100 Hz";
    // The marks are UTF-8 guillemets: C2 AB and C2 BB.
    QTest::newRow("inactive") << QByteArray("song.mp3") << info << false << false << 1
                              << "song.mp3\n" + info;
    // The marks go around the name only, inside the first line. The space after \xAB also ends the
    // hex escape, which would otherwise take in any hex digits that follow.
    QTest::newRow("active") << QByteArray("song.mp3") << info << true << false << 1
                            << "\xC2\xAB song.mp3 \xC2\xBB\n" + info;
    // The line feed stays even with nothing on either side of it, and without a name the active
    // mark is left out.
    QTest::newRow("empty slot, active mark") << QByteArray() << QByteArray() << true << false << 1
                                             << QByteArray("\n");
    // In the blind form the slot number replaces the name, and the information is dropped together
    // with its line feed.
    QTest::newRow("blind, active slot 2") << QByteArray("song.mp3") << info << true << true << 2
                                          << QByteArray("\xC2\xAB File 2 \xC2\xBB");
    QTest::newRow("blind, inactive slot 3") << QByteArray("b.ogg") << info << false << true << 3
                                            << QByteArray("File 3");
    QTest::newRow("blind, slot 1") << QByteArray("a.wav") << QByteArray() << false << true << 1
                                   << QByteArray("File 1");
    // The blind form needs a name: an empty slot keeps the normal form, unmarked.
    QTest::newRow("blind, empty slot, active") << QByteArray() << QByteArray() << true << true
                                               << 3 << QByteArray("\n");
    // Slot 0 yields no "File" text at all, which leaves the two spaces of the marks side by side.
    QTest::newRow("blind, no slot number") << QByteArray("a.wav") << info << true << true << 0
                                           << QByteArray("\xC2\xAB  \xC2\xBB");
    // The two bytes C3 BC are one letter and must come through unchanged. The escape ends at the
    // h, which is no hex digit.
    QTest::newRow("name with UTF-8") << QByteArray("K\xC3\xBChe.mp3") << QByteArray() << false
                                     << false << 2 << QByteArray("K\xC3\xBChe.mp3\n");
}

void SlotLabelTest::composesTheText() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, info);
    QFETCH(bool, active);
    QFETCH(bool, hidden);
    QFETCH(int, slot);
    QFETCH(QByteArray, expected);
    // Everything passes as raw bytes through std::string and back, so the comparison is made byte
    // for byte with no decoding in between.
    const std::string text =
        ComposeSlotText(name.toStdString(), info.toStdString(), active, hidden, slot);
    QCOMPARE(QByteArray::fromStdString(text), expected);
}

// The rows switch on each mark alone and both together, as neither may bring up text in a slot
// without a name.
void SlotLabelTest::emptySlotShowsOnlyItsColour_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("slot 1, active") << 1 << true << false;
    QTest::newRow("slot 2") << 2 << false << false;
    QTest::newRow("slot 3, blind") << 3 << false << true;
    QTest::newRow("slot 3, blind, active") << 3 << true << true;
}

void SlotLabelTest::emptySlotShowsOnlyItsColour() {
    QFETCH(int, slot);
    QFETCH(bool, active);
    QFETCH(bool, hidden);
    Label label(slot);
    label.widget.m_bActiveMark = active;
    label.widget.m_bHiddenMark = hidden;

    const QImage image = label.Paint();
    const QRect client = label.widget.contentsRect();
    // m_crBack holds red in the lowest byte, then green, then blue. For slot 1 that is 255 | 128
    // << 8 | 128 << 16, or 0x8080FF; the shifts bind tighter than the ors.
    QCOMPARE(label.widget.m_crBack, kSlotColour[slot - 1].red() |
                                        kSlotColour[slot - 1].green() << 8 |
                                        kSlotColour[slot - 1].blue() << 16);
    QVERIFY(!FindInk(image, client, kSlotColour[slot - 1]).Any());
    // The sunken frame around the client area is not filled with the colour.
    QVERIFY(image.pixelColor(0, 0) != kSlotColour[slot - 1]);
    // The opposite corner is looked at as well, because a sunken frame has different shades on its
    // top left and bottom right sides.
    QVERIFY(image.pixelColor(kLabelWidth - 1, kLabelHeight - 1) != kSlotColour[slot - 1]);
}

// Paints the name alone and then the information alone, so that the ink of each line can be
// measured by itself and the two positions compared.
void SlotLabelTest::drawsNameAboveInfoFromTheTopCentred() {
    Label label(1);
    const QRect client = label.widget.contentsRect();
    const QColor& back = kSlotColour[0];

    label.widget.m_strNameText = "song.mp3";
    label.widget.m_bActiveMark = 1;
    const QImage nameOnly = label.Paint();
    const Ink name = FindInk(nameOnly, client, back);
    QVERIFY(name.Any());
    // Black text, laid out from the top edge rather than centred vertically.
    QVERIFY(name.top <= client.top() + 4);
    // Smoothed glyph edges are mixtures of text and background colour, so one fully black pixel
    // inside the ink is enough to show the text colour.
    bool black = false;
    for (int y = name.top; y <= name.bottom; ++y)
        for (int x = name.left; x <= name.right; ++x)
            black = black || nameOnly.pixelColor(x, y) == QColor(0, 0, 0);
    QVERIFY(black);
    // Compares the middle of the ink with the middle of the client area. The few pixels of slack
    // take up integer halving and the uneven blank margins of the glyphs.
    QVERIFY(std::abs((name.left + name.right) / 2 - client.center().x()) <= 3);
    // Unchanged fields paint the same text again: composing keeps no state.
    QCOMPARE(label.Paint(), nameOnly);

    // The active mark stays set, but without a name it is not drawn, so the ink found next belongs
    // to the information alone.
    label.widget.m_strNameText.clear();
    label.widget.m_strInfoText = "MPEG 1 Layer III, Joint Stereo, 128 kbit/s";
    const Ink info = FindInk(label.Paint(), client, back);
    QVERIFY(info.Any());
    // This holds because the empty first line keeps its line feed and so its height; otherwise the
    // information would move up to the top.
    QVERIFY(info.top > name.bottom);
    QVERIFY(info.bottom <= client.bottom());
    QVERIFY(std::abs((info.left + info.right) / 2 - client.center().x()) <= 3);
}

void SlotLabelTest::blindFormIsOneLineAtTheTop() {
    Label label(2);
    const QRect client = label.widget.contentsRect();
    label.widget.m_strNameText = "song.mp3";
    label.widget.m_strInfoText = "MPEG 1 Layer III, Joint Stereo, 128 kbit/s";
    // With both lines painted, the bottom of this ink is the bottom of the information line, the
    // reference for the checks below.
    const Ink normal = FindInk(label.Paint(), client, kSlotColour[1]);

    label.widget.m_bHiddenMark = 1;
    label.widget.m_bActiveMark = 1;
    const Ink blind = FindInk(label.Paint(), client, kSlotColour[1]);
    QVERIFY(blind.Any());
    QVERIFY(blind.top <= client.top() + 4);
    // No second line: the ink ends well above where the information line stood.
    QVERIFY(blind.bottom < normal.bottom - 6);

    // Clearing both marks must bring back the two-line form from the same fields. An equal left
    // edge also shows that the wider line is centred where it was.
    label.widget.m_bHiddenMark = 0;
    label.widget.m_bActiveMark = 0;
    const Ink back = FindInk(label.Paint(), client, kSlotColour[1]);
    QCOMPARE(back.bottom, normal.bottom);
    QCOMPARE(back.left, normal.left);
}

// The middle of a name too wide for the label gives way, so that both ends
// and the active mark show; nothing is drawn over the frame.
void SlotLabelTest::longNameIsElidedInTheMiddleKeepingTheMarks() {
    Label label(3);
    const QRect client = label.widget.contentsRect();
    // An empty label with the same frame, kept as the reference for the border pixels compared at
    // the end.
    const QImage empty = label.Paint();

    // 6 + 200 + 9 = 215 characters leave about two pixels each in a label 435 wide, so the name
    // has to be shortened in any usual font.
    const std::string name = "first-" + std::string(200, 'W') + "-last.wav";
    label.widget.m_strNameText = name;
    label.widget.m_strInfoText = "Info";
    label.widget.m_bActiveMark = 1;
    const QImage image = label.Paint();
    // Read only after Paint, since the text wanted here is the one that was fitted to the label's
    // width.
    const QString shown = QString::fromStdString(label.widget.m_strDisplayText);
    const QString firstLine = shown.section(QLatin1Char('\n'), 0, 0);
    // A W left next to each end shows that the cut falls within the run of Ws, with both the
    // beginning and the file extension whole.
    QVERIFY(firstLine.startsWith(QStringLiteral("\u00AB first-W")));
    QVERIFY(firstLine.endsWith(QStringLiteral("W-last.wav \u00BB")));
    // U+2026 is the single-character ellipsis, not three full stops.
    QVERIFY(firstLine.contains(QChar(0x2026)));
    // It fits: the edges of the client area stay clear.
    QVERIFY(!ColumnHasInk(image, client.left(), client, kSlotColour[2]));
    QVERIFY(!ColumnHasInk(image, client.right(), client, kSlotColour[2]));
    // Takes everything after the first line feed, so this also rules out a third line.
    QCOMPARE(shown.section(QLatin1Char('\n'), 1), QStringLiteral("Info"));
    // The outermost rows and columns are compared with the empty label pixel by pixel, because the
    // frame is not of one colour.
    for (int x = 0; x < kLabelWidth; ++x) {
        QCOMPARE(image.pixelColor(x, 0), empty.pixelColor(x, 0));
        QCOMPARE(image.pixelColor(x, kLabelHeight - 1), empty.pixelColor(x, kLabelHeight - 1));
    }
    for (int y = 0; y < kLabelHeight; ++y) {
        QCOMPARE(image.pixelColor(0, y), empty.pixelColor(0, y));
        QCOMPARE(image.pixelColor(kLabelWidth - 1, y), empty.pixelColor(kLabelWidth - 1, y));
    }
}

void SlotLabelTest::namesAreShownAsNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("line feed") << QStringLiteral("two\nlines.wav") << QStringLiteral("two\uFFFDlines.wav");
    // Only the escape character itself is replaced. The rest of the sequence is printable and
    // stays in the name.
    QTest::newRow("escape") << QStringLiteral("\x1b[31mred.wav") << QStringLiteral("\uFFFD[31mred.wav");
    QTest::newRow("right-to-left override")
        << QStringLiteral("evil\u202Evaw.mp3") << QStringLiteral("evil\uFFFDvaw.mp3");
    // Guards against replacing too much: letters outside ASCII pass through as they are.
    QTest::newRow("plain accents") << QStringLiteral("Caf\u00E9 \u00E0 l'\u00E9t\u00E9.ogg")
                                   << QStringLiteral("Caf\u00E9 \u00E0 l'\u00E9t\u00E9.ogg");
}

// A name's control characters and bidirectional marks cannot break the label
// into more lines or turn the information line around.
void SlotLabelTest::namesAreShownAsNames() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    Label label(1);
    label.widget.m_strNameText = name.toStdString();
    label.widget.m_strInfoText = "Ogg Vorbis 1.3.7 | Stereo";
    // Called for its effect on m_strDisplayText; the picture itself is not needed.
    label.Paint();
    QCOMPARE(QString::fromStdString(label.widget.m_strDisplayText),
             shown + QStringLiteral("\nOgg Vorbis 1.3.7 | Stereo"));
}

void SlotLabelTest::leftPressEmitsTheControlId() {
    Label label(2);
    QSignalSpy clicked(&label.widget, &CSlotLabel::Clicked);

    // The right button is released again so that the left press below starts with no button held.
    QTest::mousePress(&label.widget, Qt::RightButton);
    QTest::mouseRelease(&label.widget, Qt::RightButton);
    QCOMPARE(clicked.count(), 0);

    // The switch happens as the button goes down, not when it comes up.
    QTest::mousePress(&label.widget, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    // The signal carries the control id, 999 + 2, and not the slot number.
    QCOMPARE(clicked.at(0).at(0).toInt(), 1001);
    QTest::mouseRelease(&label.widget, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    // The second press of a double click is reported as a press; the
    // double-click event that follows it adds nothing.
    QTest::mouseDClick(&label.widget, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

// Supplies a main() that creates the application object widgets need and then runs the slots. The
// moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SlotLabelTest)
#include "SlotLabelTest.moc"
