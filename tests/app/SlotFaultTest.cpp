// Files that cannot play: refused at load with the reason, slots whose file
// changed on disk so that their stream cannot be built again, and the Ogg
// Vorbis sources letting go of files their slots no longer hold.
#include "tests/app/DialogHarness.h"

#include <QTest>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

using zel::test::DialogHarness;
using zel::test::kRateHz;

namespace {

constexpr int kSlot1 = 1, kSlot2 = 2, kSlot3 = 4;  // DialogHarness::Heard bits

// How many of this process's file descriptors are open on path (deleted or not).
int OpenDescriptorsOn(const std::string& path) {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (const dirent* entry = fds ? ::readdir(fds) : nullptr) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, size_t(length)).rfind(path, 0) == 0)
            ++count;
    }
    if (fds)
        ::closedir(fds);
    return count;
}

QString BoxText(const CCompareDlg& dlg) {
    return dlg.m_problemBox.isVisible() ? dlg.m_problemBox.text() : QString();
}

}  // namespace

class SlotFaultTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileTheDecoderRefusesIsRefusedAtLoad();
    void slotThatCannotPlayLeavesTheOthersPlaying_data();
    void slotThatCannotPlayLeavesTheOthersPlaying();
    void browseNamesARefusedFile();
    void oggSourceLetsGoOfAFileItsSlotNoLongerHolds();
};

// The analysis takes a WAVE with a sample rate of 0xFFFFFFFF; the decoder
// cannot play it, so it never reaches a slot.
void SlotFaultTest::fileTheDecoderRefusesIsRefusedAtLoad() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    const std::string bad = h.dir.file("rate.wav");
    zel::test::WriteWave16(bad, zel::test::Sine(440.0, 0.3, kRateHz, kRateHz, 2), 0xFFFFFFFFu, 2);
    CAudioFileInfo probe;
    probe.m_strPath = bad;
    probe.Probe();
    QCOMPARE(probe.GetType(), int32_t{kTypeWave});

    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    dlg.OnPlay();
    std::string why;
    QCOMPARE(dlg.LoadFile(2, bad, &why), 0);
    QCOMPARE(QString::fromStdString(why), QStringLiteral("its audio data cannot be decoded"));
    QCOMPARE(dlg.m_fileInfo2.GetType(), int32_t{kTypeNone});
    QVERIFY(!dlg.m_btnBrowse3.isEnabled());
    QVERIFY(dlg.m_bStarted);
    QCOMPARE(DialogHarness::Heard(), kSlot1);
}

void SlotFaultTest::slotThatCannotPlayLeavesTheOthersPlaying_data() {
    QTest::addColumn<int>("broken");
    QTest::addColumn<bool>("deleted");  // else overwritten with text
    QTest::addColumn<QString>("why");
    QTest::newRow("slot 1 deleted") << 1 << true << QStringLiteral("no such file");
    QTest::newRow("slot 1 overwritten")
        << 1 << false << QStringLiteral("it has changed since it was loaded and cannot be decoded");
    QTest::newRow("slot 2 deleted") << 2 << true << QStringLiteral("no such file");
    QTest::newRow("slot 3 overwritten")
        << 3 << false << QStringLiteral("it has changed since it was loaded and cannot be decoded");
}

// After Stop the broken slot has no stream and the box says which file and
// why; Play then plays the others in step, the button reads "Pause" and the
// tick does not stop them. The broken slot stays loaded and plays nothing.
void SlotFaultTest::slotThatCannotPlayLeavesTheOthersPlaying() {
    QFETCH(int, broken);
    QFETCH(bool, deleted);
    QFETCH(QString, why);
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadThreeWaves());
    const CAudioFileInfo* records[] = {&dlg.m_fileInfo1, &dlg.m_fileInfo2, &dlg.m_fileInfo3};
    const std::string path = records[broken - 1]->m_strPath;
    dlg.OnPlay();
    if (deleted)
        QCOMPARE(std::remove(path.c_str()), 0);
    else
        h.NotAudio(records[broken - 1]->m_strName);
    QCOMPARE(DialogHarness::Heard(), kSlot1);  // what is open plays on

    dlg.OnStop();
    const HSTREAM* streams[] = {&dlg.m_hStream1, &dlg.m_hStream2, &dlg.m_hStream3};
    QCOMPARE(*streams[broken - 1], HSTREAM{0});
    QCOMPARE(BoxText(dlg), QStringLiteral("Slot %1 cannot play %2: %3. The other slots play on.\n")
                               .arg(broken)
                               .arg(QString::fromStdString(records[broken - 1]->m_strName), why));
    QCOMPARE(records[broken - 1]->GetType(), int32_t{kTypeWave});

    const int other = broken == 1 ? 2 : 1;
    dlg.OnSelectSlot2();
    dlg.OnSelectSlot3();
    QCOMPARE(dlg.m_nActiveSlot, 3);  // a slot that cannot play can still be selected
    dlg.OnPlay();
    QCOMPARE(dlg.m_btnPlay.text(), QStringLiteral("Pause"));
    QCOMPARE(DialogHarness::Heard(), broken == 3 ? 0 : kSlot3);
    other == 1 ? dlg.OnSelectSlot1() : dlg.OnSelectSlot2();
    h.Tick();
    QVERIFY(dlg.m_bStarted);
    QCOMPARE(DialogHarness::Heard(), other == 1 ? kSlot1 : kSlot2);
    // Played to the end, the others stop together as usual.
    DialogHarness::Render(2 * kRateHz);
    h.Tick();
    QVERIFY(!dlg.m_bStarted);
}

// Browse names the refused file and the reason; the slot keeps its file.
void SlotFaultTest::browseNamesARefusedFile() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1)}));
    const std::string notes = h.NotAudio("notes.txt");
    dlg.OnBrowse1();
    dlg.m_fileDialog->selectFile(QString::fromStdString(notes));
    static_cast<QDialog&>(*dlg.m_fileDialog).accept();
    QCOMPARE(BoxText(dlg), QString::fromStdString("notes.txt was not loaded: not a supported "
                                                  "audio file.\n" + notes));
    QVERIFY(!dlg.m_problemBox.isModal());
    QCOMPARE(dlg.m_fileInfo1.m_strName, std::string("one.wav"));
}

// Neither another file in the slot nor the blind test's move leaves the old
// Ogg Vorbis file open (a deleted file's space would stay held).
void SlotFaultTest::oggSourceLetsGoOfAFileItsSlotNoLongerHolds() {
    DialogHarness h;
    CCompareDlg& dlg = *h.dlg;
    const std::string first = h.Ogg("first.ogg", 1, 2);
    QVERIFY(h.LoadSlots({first, h.Wave("two.wav", 2)}));
    QCOMPARE(OpenDescriptorsOn(first), 1);
    QVERIFY(dlg.LoadFile(1, h.Wave("one.wav", 1)));
    QCOMPARE(OpenDescriptorsOn(first), 0);
    QVERIFY(!dlg.m_oggSource1.m_bOpen);

    const std::string ogg = h.Ogg("moved.ogg", 1, 2);
    QVERIFY(dlg.LoadFile(1, ogg));
    QVERIFY(h.WaitForAnalyses());  // the analysis reads the file too, until it is done
    dlg.m_liNow = 1;  // odd: the two files change places
    dlg.m_chkBlindTest.click();
    QCOMPARE(dlg.m_fileInfo2.m_strName, std::string("moved.ogg"));
    QCOMPARE(OpenDescriptorsOn(ogg), 1);
    QVERIFY(!dlg.m_oggSource1.m_bOpen && dlg.m_oggSource2.m_bOpen);
    dlg.OnPlay();
    dlg.OnSelectSlot2();
    QCOMPARE(DialogHarness::Heard(), kSlot1);  // slot 2 now plays the Ogg's tone 1
}

QTEST_MAIN(SlotFaultTest)
#include "SlotFaultTest.moc"
