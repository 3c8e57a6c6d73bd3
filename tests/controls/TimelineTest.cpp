// The timeline strip: what the mouse asks for, and what it draws.
#include "controls/Timeline.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using zel::controls::Timeline;
using zel::matching::OverviewColumn;

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 45;
constexpr uint32_t kRate = 44100;
// 441000 frames over 500 pixels divide evenly, so pixel x begins at exactly frame x * 882 and the
// expected positions need no rounding.
constexpr uint64_t kLength = 10 * kRate;  // 882 frames a pixel
const QColor kEnvelope(255, 128, 128);

// A strip of a 10-second file, shown.
struct Strip {
    // Size and length are set before the strip is shown. The wait lets the window reach the
    // screen, which OnScreen needs before it can copy anything from there.
    Strip() {
        widget.resize(kWidth, kHeight);
        widget.setLength(kLength, kRate);
        widget.show();
        (void)QTest::qWaitForWindowExposed(&widget);
    }
    // Has the widget paint itself into a new picture, independent of what earlier partial repaints
    // left in the window.
    QImage Paint() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // What the window shows, from the paints it has had.
    QImage OnScreen() {
        // Repaints asked for by the setters are only queued; they have to run before the screen is
        // copied.
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(widget.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    // Counts the pixels of one column that have exactly the envelope's colour, each match adding
    // 1. Anything drawn over the waveform there lowers the count.
    int EnvelopeRows(const QImage& image, int x) const {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixelColor(x, y) == kEnvelope;
        return rows;
    }
    // Loud on the left half, silent on the right.
    static std::shared_ptr<Timeline::Overview> HalfLoud() {
        auto overview = std::make_shared<Timeline::Overview>();
        // 441000 / 256 is 1722 whole columns, and the + 1 adds the partial last one. Columns 0 to
        // 860 are loud, which reaches frame 220416, just short of pixel 250.
        for (uint64_t c = 0; c < kLength / 256 + 1; ++c)
            overview->push_back(c < kLength / 512 ? OverviewColumn{-0.8f, 0.8f} : OverviewColumn{0, 0});
        return overview;
    }
    Timeline widget;
};

}  // namespace

class TimelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickSeeksAndDragSelectsALoop() {
        Strip strip;
        QSignalSpy seeks(&strip.widget, &Timeline::seekRequested);
        QSignalSpy loops(&strip.widget, &Timeline::loopSelected);
        QTest::mouseClick(&strip.widget, Qt::LeftButton, {}, QPoint(250, 20));
        QCOMPARE(seeks.size(), 1);
        // Pixel 250 is frame 220500, the middle of the file.
        QCOMPARE(seeks[0][0].value<uint64_t>(), uint64_t{250 * 882});

        // A small wobble while pressing is still a click.
        QTest::mousePress(&strip.widget, Qt::LeftButton, {}, QPoint(100, 20));
        QTest::mouseMove(&strip.widget, QPoint(101, 20));
        QTest::mouseRelease(&strip.widget, Qt::LeftButton, {}, QPoint(101, 20));
        QCOMPARE(seeks.size(), 2);
        QCOMPARE(loops.size(), 0);

        // Dragged right to left: the region is ordered.
        QTest::mousePress(&strip.widget, Qt::LeftButton, {}, QPoint(300, 20));
        QTest::mouseMove(&strip.widget, QPoint(200, 20));
        // The release is farther left than the last move, and the region must run to the release
        // point: pixels 150 to 300, not 200 to 300.
        QTest::mouseRelease(&strip.widget, Qt::LeftButton, {}, QPoint(150, 20));
        // Still the two seeks from the clicks above, so a drag that selects a loop does not seek
        // as well.
        QCOMPARE(seeks.size(), 2);
        QCOMPARE(loops.size(), 1);
        QCOMPARE(loops[0][0].value<uint64_t>(), uint64_t{150 * 882});
        QCOMPARE(loops[0][1].value<uint64_t>(), uint64_t{300 * 882});
    }

    // Two pixels are 1764 frames, or 40 ms, less than the 50 ms (2205 frames) a loop needs. Going
    // out to 105 first makes the gesture a drag, so coming back near the start must not turn it
    // into a click.
    void aDragShorterThanALoopSelectsNothing() {
        Strip strip;
        QSignalSpy seeks(&strip.widget, &Timeline::seekRequested);
        QSignalSpy loops(&strip.widget, &Timeline::loopSelected);
        QTest::mousePress(&strip.widget, Qt::LeftButton, {}, QPoint(100, 20));
        QTest::mouseMove(&strip.widget, QPoint(102, 20));
        QTest::mouseMove(&strip.widget, QPoint(105, 20));
        QTest::mouseMove(&strip.widget, QPoint(102, 20));
        QTest::mouseRelease(&strip.widget, Qt::LeftButton, {}, QPoint(102, 20));
        QCOMPARE(loops.size(), 0);
        QCOMPARE(seeks.size(), 0);
    }

    void doubleClickClearsTheLoopAfterOneSeek() {
        Strip strip;
        QSignalSpy seeks(&strip.widget, &Timeline::seekRequested);
        QSignalSpy clears(&strip.widget, &Timeline::loopCleared);
        QTest::mouseClick(&strip.widget, Qt::LeftButton, {}, QPoint(40, 20));
        QTest::mouseDClick(&strip.widget, Qt::LeftButton, {}, QPoint(40, 20));
        // The release that ends the double click must not count as a click of its own, or there
        // would be a second seek.
        QTest::mouseRelease(&strip.widget, Qt::LeftButton, {}, QPoint(40, 20));
        QCOMPARE(clears.size(), 1);
        QCOMPARE(seeks.size(), 1);
    }

    void withoutAFileTheMouseDoesNothing() {
        Strip strip;
        // Takes away the length set by the constructor. With no frames and no rate, neither a
        // pixel position nor a time can be worked out, and the readout shows zeros.
        strip.widget.setLength(0, 0);
        QSignalSpy seeks(&strip.widget, &Timeline::seekRequested);
        QSignalSpy clears(&strip.widget, &Timeline::loopCleared);
        QTest::mouseClick(&strip.widget, Qt::LeftButton, {}, QPoint(40, 20));
        QTest::mouseDClick(&strip.widget, Qt::LeftButton, {}, QPoint(40, 20));
        QCOMPARE(seeks.size(), 0);
        QCOMPARE(clears.size(), 0);
        QCOMPARE(QString::fromStdString(strip.widget.readout()), QStringLiteral("0:00.0 / 0:00.0"));
    }

    void drawsTheEnvelopeOnlyWhileNotHidden() {
        Strip strip;
        strip.widget.setOverview(Strip::HalfLoud(), 256, kLength);
        QImage image = strip.Paint();
        // 0.8 of the half height above and below the middle.
        QVERIFY(strip.EnvelopeRows(image, 50) >= kHeight * 3 / 4);
        QCOMPARE(strip.EnvelopeRows(image, 200), strip.EnvelopeRows(image, 50));
        // A silent column may still show a single row, the line in the middle.
        QVERIFY(strip.EnvelopeRows(image, 350) <= 1);

        strip.widget.setWaveformHidden(true);
        image = strip.Paint();
        QCOMPARE(strip.EnvelopeRows(image, 50), 0);
        QVERIFY(!strip.widget.waveformShown());
        strip.widget.setWaveformHidden(false);
        QVERIFY(strip.EnvelopeRows(strip.Paint(), 50) > 0);
    }

    void playheadMovesWithoutRedrawingTheWaveform() {
        Strip strip;
        strip.widget.setOverview(Strip::HalfLoud(), 256, kLength);
        strip.Paint();
        // Taken after a first paint, so that drawing the waveform initially is not counted against
        // the playhead.
        const int renders = strip.widget.waveformRenders();
        strip.widget.setPosition(kLength / 2);
        QImage image = strip.Paint();
        QCOMPARE(strip.widget.waveformRenders(), renders);
        // The bottom row lies below the envelope, which at 0.8 leaves about four rows free, so the
        // playhead shows there against the plain background.
        QCOMPARE(image.pixelColor(250, kHeight - 1), QColor(255, 255, 255));
        QCOMPARE(QString::fromStdString(strip.widget.readout()), QStringLiteral("0:05.0 / 0:10.0"));
        // A new size draws the waveform once more.
        strip.widget.resize(kWidth / 2, kHeight);
        image = strip.Paint();
        QCOMPARE(strip.widget.waveformRenders(), renders + 1);
        // At half the width a pixel is 1764 frames, so the same position, frame 220500, is now at
        // pixel 125.
        QCOMPARE(image.pixelColor(125, kHeight - 1), QColor(255, 255, 255));
    }

    // Playback repaints only parts of the strip; what they leave on screen
    // is what painting it afresh gives, as the playhead moves by a column or
    // many, the readout by a tenth, and the loop and the length change.
    void playbackRepaintsLeaveTheStripAsPaintedAfresh() {
        Strip strip;
        strip.widget.setOverview(Strip::HalfLoud(), 256, kLength);
        strip.widget.setLoop(zel::controls::LoopRegion{100 * 882, 200 * 882}, true);
        (void)strip.OnScreen();
        // In turn: one column on, a step within the same column and tenth, the first full tenth, a
        // jump to the middle, one column more, back to the start, and the very end.
        const uint64_t positions[] = {882, 900, 4410, kLength / 2, kLength / 2 + 882, 0, kLength};
        for (const uint64_t position : positions) {
            strip.widget.setPosition(position);
            QCOMPARE(strip.OnScreen(), strip.Paint());
        }
        // Seventy times the length is 700 seconds, so the total grows to 11:40.0 and the unchanged
        // loop frames fall on far fewer pixels.
        strip.widget.setLength(kLength * 70, kRate);
        QCOMPARE(strip.OnScreen(), strip.Paint());
        // 650 seconds reads 10:50.0, one character longer than the positions shown before, so the
        // area repainted for the readout has to allow for that.
        strip.widget.setPosition(kLength * 65);
        QCOMPARE(strip.OnScreen(), strip.Paint());
    }

    void progressIsDrawnUntilTheOverviewArrives() {
        Strip strip;
        // Half of 500 pixels is 250, so column 100 lies in the finished part and column 400 beyond
        // it.
        strip.widget.setProgress(0.5);
        QImage image = strip.Paint();
        const QColor background(0, 0, 0);
        QVERIFY(image.pixelColor(100, kHeight - 1) != background);
        QCOMPARE(image.pixelColor(400, kHeight - 1), background);
        strip.widget.setOverview(Strip::HalfLoud(), 256, kLength);
        image = strip.Paint();
        QCOMPARE(image.pixelColor(400, kHeight - 1), background);
    }

    void theLoopRegionIsShaded() {
        Strip strip;
        const QColor background(0, 0, 0);
        strip.widget.setLoop(zel::controls::LoopRegion{100 * 882, 200 * 882}, true);
        const QImage on = strip.Paint();
        QVERIFY(on.pixelColor(150, kHeight - 1) != background);
        QCOMPARE(on.pixelColor(250, kHeight - 1), background);
        strip.widget.setLoop(zel::controls::LoopRegion{100 * 882, 200 * 882}, false);
        const QImage off = strip.Paint();
        // A loop that is switched off keeps its shading in a darker tone; only clearing the
        // region, as below, removes it.
        QVERIFY(off.pixelColor(150, kHeight - 1).lightness() <
                on.pixelColor(150, kHeight - 1).lightness());
        strip.widget.setLoop(std::nullopt, false);
        QCOMPARE(strip.Paint().pixelColor(150, kHeight - 1), background);
    }
};

QTEST_MAIN(TimelineTest)
#include "TimelineTest.moc"
