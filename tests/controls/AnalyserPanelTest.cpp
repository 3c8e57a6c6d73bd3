// The analyser panel: its pixel buffer, what reaches the screen, and when a
// draw takes a smoothing step.
#include "controls/AnalyserPanel.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <array>

namespace {

using zel::kSpectrumBins;

// The size the main window gives the panel; the sunken edge takes one pixel
// on each side.
constexpr int kPanelWidth = 506;
constexpr int kPanelHeight = 162;

const QColor kBlack(0, 0, 0);
const QColor kSlot1(255, 128, 128);
const QColor kSlot2(128, 224, 128);
const QColor kSlot3(128, 128, 255);

// Level 2.58: a target of 2 rows, which the smoothing holds at 1 row for good.
constexpr float kOneRowMagnitude = 1.16e-4f;

// A panel with the dialog's three spectra, set up and shown.
struct Panel {
    explicit Panel(int width = kPanelWidth, int height = kPanelHeight) {
        view.resize(width, height);
        view.m_pSpectrum1 = fft[0].data();
        view.m_pSpectrum2 = fft[1].data();
        view.m_pSpectrum3 = fft[2].data();
        view.Setup();
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
    }

    void Fill(int bin, float magnitude) {
        for (auto& spectrum : fft)
            spectrum[bin] = magnitude;
    }
    void DrawTimes(int count) {
        for (int i = 0; i < count; ++i)
            QCOMPARE(view.Draw(), 1);
    }
    int Shown(int slot, int position) const {
        return view.Bars().m_shownHeight[slot - 1][position];
    }
    size_t NonBlackBytes() const {
        const size_t size = static_cast<size_t>(view.Width()) * view.Height() * 3;
        return size - std::count(view.Pixels(), view.Pixels() + size, 0);
    }
    // The panel painted afresh, in widget coordinates (the client area starts at 1, 1).
    QImage Painted() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // What the window shows now, from the paints it has had.
    QImage OnScreen() {
        return QGuiApplication::primaryScreen()->grabWindow(view.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    }

    std::array<std::array<float, kSpectrumBins>, 3> fft{};
    CSpectrumView view;
    bool exposed = false;
};

}  // namespace

class AnalyserPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneRowOfSlot2ColoursBytes9To17AndTheBottomLine();
    void barsTallerThanThePanelFillPosition41sColumns();
    void panelsOfOtherSizesStayInsideTheirBuffer_data();
    void panelsOfOtherSizesStayInsideTheirBuffer();
    void disabledPanelIsBlackAndKeepsItsHeights();
    void drawStepsOnceAndOnlyWhileOnScreen_data();
    void drawStepsOnceAndOnlyWhileOnScreen();
    void paintWithoutDrawStepsOnce();
    void screenFollowsTheBufferFrameByFrame_data();
    void screenFollowsTheBufferFrameByFrame();
};

void AnalyserPanelTest::oneRowOfSlot2ColoursBytes9To17AndTheBottomLine() {
    Panel panel;
    QVERIFY(panel.exposed);
    QCOMPARE(panel.view.Width(), 504);
    QCOMPARE(panel.view.Height(), 160);
    panel.fft[1][0] = kOneRowMagnitude;
    panel.DrawTimes(1);

    QCOMPARE(panel.Shown(2, 0), 1);
    const uint8_t* bytes = panel.view.Pixels();
    for (int i = 9; i < 18; i += 3) {
        QCOMPARE(bytes[i], uint8_t(128));
        QCOMPARE(bytes[i + 1], uint8_t(224));
        QCOMPARE(bytes[i + 2], uint8_t(128));
    }
    QCOMPARE(panel.NonBlackBytes(), size_t(9));

    // On screen the buffer's first row is the panel's bottom line.
    const QImage screen = panel.Painted();
    const int bottom = kPanelHeight - 2;
    for (int x = 1; x <= 9; ++x) {
        const QColor expected = x >= 4 && x <= 6 ? kSlot2 : kBlack;
        QCOMPARE(screen.pixelColor(x, bottom), expected);
        QCOMPARE(screen.pixelColor(x, bottom - 1), kBlack);
        QCOMPARE(screen.pixelColor(x, 1), kBlack);
    }
}

void AnalyserPanelTest::barsTallerThanThePanelFillPosition41sColumns() {
    Panel panel;
    QVERIFY(panel.exposed);
    const QImage frameOnly = panel.Painted();
    panel.Fill(249, 1000.0f);
    panel.DrawTimes(8);
    QVERIFY(panel.Shown(3, 41) > 160);

    const QImage screen = panel.Painted();
    for (int column = 488; column < 504; ++column) {
        const QColor expected = column >= 492 && column <= 494   ? kSlot1
                                : column >= 495 && column <= 497 ? kSlot2
                                : column >= 498 && column <= 500 ? kSlot3
                                                                 : kBlack;
        for (int row : {0, 159}) {
            const uint8_t* pixel = panel.view.Pixels() + (row * 504 + column) * 3;
            QCOMPARE(QColor(pixel[2], pixel[1], pixel[0]), expected);
            QCOMPARE(screen.pixelColor(1 + column, 160 - row), expected);
        }
    }
    // The sunken edge is left as it was, above and below the bars.
    for (int x = 490; x < kPanelWidth; ++x) {
        QCOMPARE(screen.pixelColor(x, 0), frameOnly.pixelColor(x, 0));
        QCOMPARE(screen.pixelColor(x, kPanelHeight - 1), frameOnly.pixelColor(x, kPanelHeight - 1));
    }
}

void AnalyserPanelTest::panelsOfOtherSizesStayInsideTheirBuffer_data() {
    QTest::addColumn<QSize>("setupSize");
    QTest::addColumn<QSize>("paintSize");
    QTest::newRow("wider and taller") << QSize(700, 400) << QSize(700, 400);
    QTest::newRow("odd row length") << QSize(501, 163) << QSize(501, 163);
    QTest::newRow("inside one group") << QSize(9, 7) << QSize(9, 7);
    QTest::newRow("edge only") << QSize(2, 2) << QSize(2, 2);
    QTest::newRow("shrunk after setup") << QSize(kPanelWidth, kPanelHeight) << QSize(200, 60);
    QTest::newRow("grown after setup") << QSize(kPanelWidth, kPanelHeight) << QSize(640, 300);
}

// Full-scale bars at every position; ASan checks that every write stays in
// the pixel buffer.
void AnalyserPanelTest::panelsOfOtherSizesStayInsideTheirBuffer() {
    QFETCH(QSize, setupSize);
    QFETCH(QSize, paintSize);
    Panel panel(setupSize.width(), setupSize.height());
    QVERIFY(panel.exposed);
    QCOMPARE(panel.view.Width(), setupSize.width() - 2);
    QCOMPARE(panel.view.Height(), setupSize.height() - 2);
    panel.view.resize(paintSize);
    for (size_t bin = 0; bin < kSpectrumBins; ++bin)
        panel.Fill(bin, 1000.0f);
    panel.DrawTimes(8);

    // Slot 1's bar of position 0 stands as high as it is or as the buffer
    // allows; the buffer's bottom row is the panel's bottom line.
    const int height = panel.view.Height();
    const int rows = std::min(panel.Shown(1, 0), height);
    if (panel.view.Width() > 0 && height > 0) {
        const uint8_t* bottomLeft = panel.view.Pixels();
        QCOMPARE(QColor(bottomLeft[2], bottomLeft[1], bottomLeft[0]), kSlot1);
        const uint8_t* top = panel.view.Pixels() + (rows - 1) * panel.view.Width() * 3;
        QCOMPARE(QColor(top[2], top[1], top[0]), kSlot1);
    }
    const QImage screen = panel.Painted();
    if (paintSize == setupSize && rows > 0) {
        QCOMPARE(screen.pixelColor(1, height), kSlot1);
        QCOMPARE(screen.pixelColor(1, height - rows + 1), kSlot1);
        if (rows < height)
            QCOMPARE(screen.pixelColor(1, height - rows), kBlack);
    }
    // Columns past the 42 groups stay black, as does a margin the buffer
    // does not cover.
    if (paintSize.width() > kPanelWidth)
        QCOMPARE(screen.pixelColor(paintSize.width() - 2, paintSize.height() - 2), kBlack);
    if (paintSize.height() > setupSize.height())
        QCOMPARE(screen.pixelColor(1, paintSize.height() - 2), kBlack);
    // The sunken edge is never painted over, also when the panel shrank.
    const auto isBar = [](const QColor& c) { return c == kSlot1 || c == kSlot2 || c == kSlot3; };
    for (int x = 0; x < paintSize.width(); ++x) {
        QVERIFY(!isBar(screen.pixelColor(x, 0)));
        QVERIFY(!isBar(screen.pixelColor(x, paintSize.height() - 1)));
    }
    for (int y = 0; y < paintSize.height(); ++y) {
        QVERIFY(!isBar(screen.pixelColor(0, y)));
        QVERIFY(!isBar(screen.pixelColor(paintSize.width() - 1, y)));
    }
}

void AnalyserPanelTest::disabledPanelIsBlackAndKeepsItsHeights() {
    Panel panel;
    QVERIFY(panel.exposed);
    panel.Fill(0, 1.0f);
    panel.DrawTimes(1);
    QCOMPARE(panel.Shown(1, 0), 80);

    panel.view.m_bEnabled = 0;
    panel.DrawTimes(3);
    QCOMPARE(panel.NonBlackBytes(), size_t(0));
    QCOMPARE(panel.Shown(1, 0), 80);
    QCOMPARE(panel.Painted().pixelColor(1, 160), kBlack);

    // Switching off clears with 1: spectra and heights are gone for good.
    panel.view.Clear(1);
    panel.DrawTimes(1);
    QCOMPARE(panel.Shown(1, 0), 0);
    QCOMPARE(panel.fft[0][0], 0.0f);
    panel.view.m_bEnabled = 1;
    panel.DrawTimes(1);
    QCOMPARE(panel.NonBlackBytes(), size_t(0));
}

void AnalyserPanelTest::drawStepsOnceAndOnlyWhileOnScreen_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("afterOne");
    QTest::addColumn<int>("afterTwo");
    QTest::newRow("shown") << QStringLiteral("shown") << 80 << 120;
    QTest::newRow("hidden") << QStringLiteral("hidden") << 0 << 0;
    QTest::newRow("minimised") << QStringLiteral("minimised") << 0 << 0;
}

void AnalyserPanelTest::drawStepsOnceAndOnlyWhileOnScreen() {
    QFETCH(QString, state);
    QFETCH(int, afterOne);
    QFETCH(int, afterTwo);
    Panel panel;
    QVERIFY(panel.exposed);
    if (state == QStringLiteral("hidden"))
        panel.view.hide();
    if (state == QStringLiteral("minimised"))
        panel.view.showMinimized();
    QCoreApplication::processEvents();

    panel.Fill(6, 1.0f);
    panel.DrawTimes(1);
    QCOMPARE(panel.Shown(1, 1), afterOne);
    QCOMPARE(panel.NonBlackBytes() > 0, afterOne > 0);
    panel.DrawTimes(1);
    QCOMPARE(panel.Shown(1, 1), afterTwo);
}

void AnalyserPanelTest::paintWithoutDrawStepsOnce() {
    // Before Setup a draw is harmless and a paint shows a black panel.
    CSpectrumView bare;
    bare.resize(kPanelWidth, kPanelHeight);
    QCOMPARE(bare.Draw(), 1);
    QCOMPARE(bare.grab().toImage().pixelColor(100, 100), kBlack);

    Panel panel;
    QVERIFY(panel.exposed);
    panel.Fill(0, 1.0f);
    panel.view.repaint();
    QCOMPARE(panel.Shown(1, 0), 80);
    panel.DrawTimes(1);
    QCOMPARE(panel.Shown(1, 0), 120);
}

void AnalyserPanelTest::screenFollowsTheBufferFrameByFrame_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("the window's, painted afresh") << QSize(kPanelWidth, kPanelHeight) << false;
    QTest::newRow("narrow and low, painted afresh") << QSize(301, 90) << false;
    QTest::newRow("the window's, drawn") << QSize(kPanelWidth, kPanelHeight) << true;
    QTest::newRow("narrow and low, drawn") << QSize(301, 90) << true;
}

// Bars rising, falling, switched off and on, cleared: after every frame
// the screen shows exactly what the buffer holds, whether a paint computes
// the frame or Draw() repaints the bars it changed.
void AnalyserPanelTest::screenFollowsTheBufferFrameByFrame() {
    QFETCH(QSize, size);
    QFETCH(bool, drawn);
    Panel panel(size.width(), size.height());
    QVERIFY(panel.exposed);
    uint32_t seed = 7;
    for (int frame = 0; frame < 40; ++frame) {
        for (auto& spectrum : panel.fft) {
            for (float& magnitude : spectrum) {
                seed = seed * 1664525u + 1013904223u;
                // Mostly falling, now and then a burst to full height.
                magnitude = seed % 7 == 0 ? 10.0f * static_cast<float>(seed >> 8) / (1u << 24) : 0.0f;
            }
        }
        panel.view.m_bEnabled = frame % 13 < 10 ? 1 : 0;
        if (frame == 30)
            panel.view.Clear(1);
        if (drawn)
            panel.DrawTimes(1);
        const QImage screen = drawn ? panel.OnScreen() : panel.Painted();
        const int width = panel.view.Width();
        const int height = panel.view.Height();
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const uint8_t* pixel = panel.view.Pixels() + (row * width + column) * 3;
                if (screen.pixelColor(1 + column, height - row) != QColor(pixel[2], pixel[1], pixel[0]))
                    QFAIL(qPrintable(QStringLiteral("frame %1: pixel %2, %3 differs")
                                         .arg(frame).arg(column).arg(row)));
            }
        }
    }
}

QTEST_MAIN(AnalyserPanelTest)
#include "AnalyserPanelTest.moc"
