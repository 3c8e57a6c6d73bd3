// The window on the desktop: files dropped on it, what it remembers between
// runs (in a settings file of the test's own, never the user's), and the
// output following the files' sample rate, heard on the no-sound device.
#include "app/MixRate.h"
#include "tests/app/DialogHarness.h"

#include <QAction>
#include <QMimeData>
#include <QTest>

#include <cmath>

using zel::test::DialogHarness;
using zel::test::kRateHz;
using zel::test::SettingsFile;

namespace {

// The bit that DialogHarness::Heard() sets for slot 1, its lowest.
constexpr int kSlot1 = 1;

// Empty while the box is hidden, so a check for a message also proves that the user can see it.
QString ProblemText(const CCompareDlg& dlg) {
    return dlg.m_problemBox.isVisible() ? dlg.m_problemBox.text() : QString();
}

QUrl FileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// Drops the URLs at a point of the window, as a file manager does.
bool Drop(CCompareDlg& dlg, const QList<QUrl>& urls, QPoint at) {
    // One data object serves both events. sendEvent delivers synchronously, so a local outlives
    // every use of it.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &enter);
    // A window that refuses the drag is never sent the drop, so a refusal here already counts as a
    // failed drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);
    return drop.isAccepted();
}

// A point on the slot's row, left of its Browse button.
QPoint OnRow(const CCompareDlg& dlg, int slot) {
    // Any slot other than 1 or 2 is taken as slot 3.
    const QPushButton& browse =
        slot == 1 ? dlg.m_btnBrowse1 : slot == 2 ? dlg.m_btnBrowse2 : dlg.m_btnBrowse3;
    return QPoint(10, browse.geometry().center().y());
}

// An empty slot leaves its place blank: with only slots 1 and 2 loaded the result is
// "one.wav|two.wav|", so the position of a name shows its slot.
std::string Names(const CCompareDlg& dlg) {
    return dlg.m_fileInfo1.m_strName + "|" + dlg.m_fileInfo2.m_strName + "|" +
           dlg.m_fileInfo3.m_strName;
}

// The text must match exactly; null if no entry has it.
QAction* MenuAction(CCompareDlg& dlg, const QString& text) {
    for (QAction* action : dlg.m_sysMenu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

const QString kFollowRate = QStringLiteral("Follow the Files' Sample Rate");

// A 48 kHz stereo WAVE file of a 1 kHz tone.
std::vector<int16_t> Tone48k() { return zel::test::Sine(1000.0, 0.3, 48000, 48000 * 2, 2); }

// Whether the mix carries the file's own samples, unchanged: some shift of
// the file lines up with 4096 rendered frames to within float rounding.
bool RendersUnresampled(const std::vector<int16_t>& file) {
    // Skips 0.1 s at 48 kHz, so that the start of playback and its volume ramp stay out of the
    // comparison.
    DialogHarness::Render(4800);
    const std::vector<float> mix = DialogHarness::Render(4096);
    // Reads the file up to frame 4095 + 9599 = 13694, so it must hold at least 13695 stereo
    // frames; Tone48k has 96000.
    for (size_t shift = 0; shift < 9600; ++shift) {
        bool same = true;
        // Compares the left channel only and stops at the first mismatch. One 16-bit step is
        // 1/32768, about 3e-5, so the 1e-6 tolerance rejects a sample that is off by even one
        // step.
        for (size_t i = 0; i < 4096 && same; ++i)
            same = std::fabs(mix[2 * i] - file[2 * (i + shift)] / 32768.0f) < 1e-6f;
        if (same)
            return true;
    }
    return false;
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filesDroppedTogetherFillTheSlotsInOrder() {
        DialogHarness h;
        const std::string one = h.Wave("one.wav", 1), junk = h.NotAudio("junk.wav");
        const std::string two = h.Wave("two.wav", 2), three = h.Wave("three.wav", 3);
        // The refused file uses up no slot: two.wav, third in the list, still lands in slot 2.
        QVERIFY(Drop(*h.dlg, {FileUrl(one), FileUrl(junk), FileUrl(two), FileUrl(three)},
                     QPoint(5, 5)));
        QCOMPARE(Names(*h.dlg), std::string("one.wav|two.wav|three.wav"));
        QVERIFY(h.dlg->m_btnPlay.isEnabled());
        QVERIFY(h.dlg->m_chkBlindTest.isEnabled());
        QVERIFY(ProblemText(*h.dlg).contains(QStringLiteral("junk.wav was not loaded")));
    }

    void fileDroppedOnARowLoadsIntoThatSlot() {
        DialogHarness h;
        QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
        // Slot 3 opens to Browse only once slot 2 is filled, which the drop below does.
        QVERIFY(!h.dlg->m_btnBrowse3.isEnabled());
        QVERIFY(Drop(*h.dlg, {FileUrl(h.Wave("two.wav", 2))}, OnRow(*h.dlg, 2)));
        QCOMPARE(Names(*h.dlg), std::string("one.wav|two.wav|"));
        QVERIFY(h.dlg->m_btnBrowse3.isEnabled());

        // A refused file leaves the slot as it was and is named.
        QVERIFY(Drop(*h.dlg, {FileUrl(h.NotAudio("junk.mp3"))}, OnRow(*h.dlg, 2)));
        QCOMPARE(Names(*h.dlg), std::string("one.wav|two.wav|"));
        QVERIFY(ProblemText(*h.dlg).contains(QStringLiteral("junk.mp3 was not loaded")));
    }

    void rowThatBrowseCannotReachYetFillsFromSlotOne() {
        DialogHarness h;
        QVERIFY(Drop(*h.dlg, {FileUrl(h.Wave("three.wav", 3))}, OnRow(*h.dlg, 3)));
        QCOMPARE(Names(*h.dlg), std::string("three.wav||"));
        QVERIFY(h.dlg->m_btnBrowse2.isEnabled());
    }

    void foldersAndRemoteAddressesAreIgnoredWithAMessage() {
        DialogHarness h;
        const std::string one = h.Wave("one.wav", 1);
        QVERIFY(Drop(*h.dlg,
                     {FileUrl(h.dir.path()), QUrl(QStringLiteral("https://example.org/a.mp3")),
                      FileUrl(one)},
                     QPoint(5, 5)));
        QCOMPARE(Names(*h.dlg), std::string("one.wav||"));
        const QString text = ProblemText(*h.dlg);
        QVERIFY2(text.contains(QStringLiteral("it is a folder")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("https://example.org/a.mp3 was ignored")),
                 qPrintable(text));
    }

    void windowPlaceFolderAndRateRuleAreRemembered() {
        // Declared outside the block so that the file and its folder outlast the first window and
        // are there for the second.
        SettingsFile file;
        {
            zel::app::Settings settings(file.path);
            // The platform keeps a pointer to the settings, so they are declared first and
            // destroyed after the window.
            DialogHarness h(zel::test::TestPlatform(settings));
            h.dlg->move(123, 77);
            h.dlg->BrowseForFile(1);
            const std::string chosen = file.dir.file("one.wav");
            // Written beside the settings file rather than in the harness's own folder, which
            // belongs to the first window's harness and goes with it.
            zel::test::WriteWave16(chosen, zel::test::Sine(500, 0.3, kRateHz, kRateHz, 2), kRateHz, 2);
            h.dlg->m_fileDialog->selectFile(QString::fromStdString(chosen));
            // QFileDialog makes accept() protected; through the base class it is public, and the
            // virtual call still runs the file dialog's version.
            static_cast<QDialog&>(*h.dlg->m_fileDialog).accept();
            QCOMPARE(h.dlg->m_fileInfo1.m_strName, std::string("one.wav"));
            MenuAction(*h.dlg, kFollowRate)->toggle();
            h.dlg->accept();
        }
        // A second Settings object on the same path, so the values checked have been through the
        // file and not just memory.
        zel::app::Settings settings(file.path);
        QCOMPARE(settings.windowPosition(), std::optional<QPoint>(QPoint(123, 77)));
        DialogHarness h(zel::test::TestPlatform(settings));
        QCOMPARE(h.dlg->pos(), QPoint(123, 77));
        QVERIFY(!MenuAction(*h.dlg, kFollowRate)->isChecked());
        h.dlg->BrowseForFile(1);
        QCOMPARE(h.dlg->m_fileDialog->directory().absolutePath(), QString::fromStdString(file.dir.path()));
    }

    void mixRateFollowsRatesThatAgree_data() {
        QTest::addColumn<uint32_t>("slot1");
        QTest::addColumn<uint32_t>("slot2");
        QTest::addColumn<uint32_t>("slot3");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<uint32_t>("rate");
        // A rate of 0 stands for an empty slot.
        QTest::newRow("none loaded") << 0u << 0u << 0u << true << 44100u;
        QTest::newRow("one file") << 96000u << 0u << 0u << true << 96000u;
        QTest::newRow("a gap between") << 48000u << 0u << 48000u << true << 48000u;
        // Two against one is not enough: a single differing rate brings back the fallback.
        QTest::newRow("rates differ") << 48000u << 48000u << 44100u << true << 44100u;
        QTest::newRow("rule off") << 48000u << 48000u << 0u << false << 44100u;
    }
    void mixRateFollowsRatesThatAgree() {
        QFETCH(uint32_t, slot1);
        QFETCH(uint32_t, slot2);
        QFETCH(uint32_t, slot3);
        QFETCH(bool, follow);
        QFETCH(uint32_t, rate);
        QCOMPARE(zel::app::MixRateFor({slot1, slot2, slot3}, follow, 44100), rate);
    }

    void pairAt48kHzPlaysUnresampled() {
        DialogHarness h;
        const std::vector<int16_t> tone = Tone48k();
        const std::string a = h.dir.file("a.wav"), b = h.dir.file("b.wav");
        // Both slots hold the same samples, so the comparison works whichever of them is heard.
        zel::test::WriteWave16(a, tone, 48000, 2);
        zel::test::WriteWave16(b, tone, 48000, 2);
        QVERIFY(h.LoadSlots({a, b}));
        h.dlg->OnPlay();
        QVERIFY(RendersUnresampled(tone));
    }

    // Measured as at 44.1 kHz, slot 1's tone is found at its pitch only
    // when the mix runs at 44.1 kHz.
    void mixedRatesOrTheRuleOffPlayAt44k() {
        // First pass: 48 kHz beside 44.1 kHz with the rule on. Second pass: two 48 kHz files that
        // agree, with the rule off.
        for (const bool ruleOff : {false, true}) {
            DialogHarness h;
            const std::string high = h.dir.file("high.wav");
            // In a 48 kHz mix measured as 44.1 kHz, this 500 Hz tone would appear at 500 * 44100 /
            // 48000, about 459 Hz, and its level at 500 Hz would fall far below the 0.05 that
            // Heard() asks for.
            zel::test::WriteWave16(high, zel::test::Sine(zel::test::kToneHz[0], 0.3, 48000, 96000, 2),
                                   48000, 2);
            const std::string second =
                ruleOff ? h.dir.file("high2.wav") : h.Wave("two.wav", 2);
            if (ruleOff) {
                zel::test::WriteWave16(second, Tone48k(), 48000, 2);
                MenuAction(*h.dlg, kFollowRate)->toggle();
            }
            QVERIFY(h.LoadSlots({high, second}));
            h.dlg->OnPlay();
            // The mask leaves the other slots' bits out of the check.
            QCOMPARE(DialogHarness::Heard() & kSlot1, kSlot1);
        }
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
