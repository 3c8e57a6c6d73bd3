// What the user may choose in the file dialog, or do to a file once it is
// loaded, that no audio file should survive: a folder, a FIFO, a missing,
// empty or unreadable file, or a loaded file replaced by a FIFO. The slot
// keeps what it had, playback goes on, nothing blocks.
#include "tests/app/DialogHarness.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

using zel::test::DialogHarness;

namespace {

constexpr int kSlot1 = 1;  // DialogHarness::Heard bit of slot 1

// Runs call on a thread of its own and waits up to two seconds for it. A
// call stuck opening a FIFO is released by opening the FIFO's other end
// (again for every later open), so that the test fails instead of hanging.
bool ReturnsPromptly(const std::function<void()>& call, const std::string& fifo) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
    do {
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    } while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    return false;
}

std::string MakeFifo(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

}  // namespace

class DialogFaultTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unusableChoiceLeavesTheSlotAndPlayback_data();
    void unusableChoiceLeavesTheSlotAndPlayback();
    void loadedFileReplacedByAFifoGetsNoStream_data();
    void loadedFileReplacedByAFifoGetsNoStream();
};

void DialogFaultTest::unusableChoiceLeavesTheSlotAndPlayback_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");  // the reason the user is told
    const char* const kinds[][2] = {
        {"folder", "it is a folder"},
        {"fifo", "it is not a regular file"},
        {"dangling symlink", "no such file"},
        {"missing", "no such file"},
        {"empty", "not a supported audio file"},
        {"unreadable", "permission denied"},
    };
    for (const auto& kind : kinds)
        QTest::newRow(kind[0]) << QString::fromUtf8(kind[0]) << QString::fromUtf8(kind[1]);
}

void DialogFaultTest::unusableChoiceLeavesTheSlotAndPlayback() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    DialogHarness h;
    QVERIFY(h.LoadThreeWaves());
    const std::string bad = h.dir.file("chosen");
    if (kind == QLatin1String("folder")) {
        QCOMPARE(::mkdir(bad.c_str(), 0700), 0);
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(!MakeFifo(bad).empty());
    } else if (kind == QLatin1String("dangling symlink")) {
        QCOMPARE(::symlink(h.dir.file("nowhere").c_str(), bad.c_str()), 0);
    } else if (kind == QLatin1String("empty")) {
        zel::test::WriteBytes(bad, {});
    } else if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0) QSKIP("root reads any file");
        zel::test::WriteWave16(bad, zel::test::Sine(440.0, 0.5, 44100, 44100, 2), 44100, 2);
        QCOMPARE(::chmod(bad.c_str(), 0), 0);
    }
    h.dlg->OnPlay();
    QCOMPARE(h.Heard(), kSlot1);
    const std::string before = h.dlg->m_fileInfo2.m_strPath;
    const HSTREAM stream = h.dlg->m_hStream2;

    int loaded = -1;
    std::string told;
    QVERIFY(ReturnsPromptly([&] { loaded = h.dlg->LoadFile(2, bad, &told); }, bad));
    QCOMPARE(loaded, 0);
    QCOMPARE(QString::fromStdString(told), why);
    QCOMPARE(h.dlg->m_fileInfo2.m_strPath, before);
    QCOMPARE(h.dlg->m_hStream2, stream);
    QCOMPARE(h.dlg->m_bStarted, 1);
    QCOMPARE(h.Heard(), kSlot1);
}

void DialogFaultTest::loadedFileReplacedByAFifoGetsNoStream_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("wave") << int('w');
    QTest::newRow("mp3") << int('m');
    QTest::newRow("ogg") << int('o');
}

// The next stream rebuild opens the slot's path again and finds a FIFO with
// no writer, where an open for reading would wait for one.
void DialogFaultTest::loadedFileReplacedByAFifoGetsNoStream() {
    QFETCH(int, format);
    DialogHarness h;
    const std::string path = format == 'w' ? h.Wave("two", 2) : format == 'm' ? h.Mp3("two", 2) : h.Ogg("two", 2, 2);
    QVERIFY(h.LoadSlots({h.Wave("one.wav", 1), path}));
    QVERIFY(h.dlg->m_hStream2 != 0);
    QVERIFY(!MakeFifo(path).empty());

    QVERIFY(ReturnsPromptly([&] { h.dlg->RebuildStreams(); }, path));
    QCOMPARE(h.dlg->m_hStream2, HSTREAM{0});
    QVERIFY(h.dlg->m_hStream1 != 0);
    h.dlg->OnPlay();
    QCOMPARE(h.Heard(), kSlot1);
}

QTEST_MAIN(DialogFaultTest)
#include "DialogFaultTest.moc"
