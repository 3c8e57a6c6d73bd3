// The ABX test in the window, on the no-sound device: A and B carry different
// tones, and what X is comes only from what the X row's stream renders.
#include "abx/VerifyLogCommand.h"
#include "tests/abx/ScriptedDraw.h"
#include "tests/app/DialogHarness.h"
#include "tests/support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QApplication>
#include <QTest>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <sstream>

using zel::abx::AbxSide;
using zel::abx::ScriptedDraw;
using zel::test::DialogHarness;

namespace {

constexpr int kDeadlineMs = 20000;
// Long enough for every trial that listens while playing.
constexpr double kSeconds = 4.0;

// The offscreen platform hands the activation back from a closed dialog
// only later; the window's keys work in the active window. A dialog of the
// window's that is active counts as the window for isActiveWindow, so the
// wait is for the window itself.
void ActivateMain(QWidget& main) {
    main.activateWindow();
    QVERIFY(QTest::qWaitFor([&main] { return QApplication::activeWindow() == &main; }, kDeadlineMs));
}

std::string Sha256Sum(const std::string& path) {
    return zel::test::CommandOutput("sha256sum " + zel::test::ShellQuoted(path)).substr(0, 64);
}

// Hashing that waits until the test lets it go or the window cancels it, so
// that the test sees the window while A and B are being hashed.
struct HeldDigests {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    int waiting = 0;  // digests held now

    static HeldDigests& Get() {
        static HeldDigests held;
        return held;
    }
    static zel::abx::FileDigest Digest(const std::string& path, const std::atomic<bool>* cancel) {
        HeldDigests& held = Get();
        {
            std::unique_lock lock(held.mutex);
            ++held.waiting;
            // The cancel flag is the window's, with no notice to wait on.
            while (!held.released && !*cancel)
                held.wake.wait_for(lock, std::chrono::milliseconds(1));
            --held.waiting;
        }
        return zel::abx::DigestFile(path, cancel);
    }
    void Hold() {
        std::lock_guard lock(mutex);
        released = false;
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    int Waiting() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// What ends the hashing of A and B before the test begins.
enum Cancel { kAbxOff, kFileLoaded, kWindowClosed };

// A dialog holding A (slot 1's tone) in slot 1 and B (slot 2's) in slot 2,
// whose ABX logs go to a folder of the test's own.
class AbxWindow {
public:
    explicit AbxWindow(zel::abx::XDraw* draw = nullptr, zel::abx::DigestFunction digest = &zel::abx::DigestFile)
        : h(PlatformWith(draw, digest)) {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(h.dir.path()));
        a = h.Wave("a.wav", 1, kSeconds);
        b = h.Wave("b.wav", 2, kSeconds);
        loaded = h.LoadSlots({a, b});
    }

    CCompareDlg& dlg() { return *h.dlg; }

    // F9, then OK in the set-up with the given number of trials.
    void SetUp(int trials) {
        QTest::keyClick(&dlg(), Qt::Key_F9);
        QVERIFY(dlg().m_abxSetupDlg.isVisible());
        dlg().m_abxSetupDlg.m_trials.setValue(trials);
        dlg().m_abxSetupDlg.m_buttons.button(QDialogButtonBox::Ok)->click();
        ActivateMain(dlg());
    }
    // The set-up, and the wait for A and B to be hashed.
    void Start(int trials) {
        SetUp(trials);
        QVERIFY(QTest::qWaitFor([this] { return dlg().m_abxSession != nullptr; }, kDeadlineMs));
    }

    void Answer(AbxSide side) {
        QTest::keyClick(&dlg(), side == AbxSide::A ? Qt::Key_A : Qt::Key_B);
        QVERIFY(QTest::qWaitFor([this] { return !dlg().m_abxSwapTimer.isActive(); }, kDeadlineMs));
    }

    // The side whose tone the X row plays, heard alone.
    AbxSide HeardX() {
        QTest::keyClick(&dlg(), Qt::Key_F3);
        const std::array<double, 3> levels = DialogHarness::Levels();
        return levels[0] > levels[1] ? AbxSide::A : AbxSide::B;
    }

    // The one log in the folder, or "".
    std::string LogText() const {
        const QDir folder(QString::fromStdString(h.dir.path() + "/zel/abx"));
        const QStringList logs = folder.entryList({QStringLiteral("abx-*.txt")}, QDir::Files);
        if (logs.size() != 1)
            return {};
        QFile file(folder.filePath(logs.front()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    std::string LogPath() const {
        const QDir folder(QString::fromStdString(h.dir.path() + "/zel/abx"));
        const QStringList logs = folder.entryList({QStringLiteral("abx-*.txt")}, QDir::Files);
        return logs.isEmpty() ? std::string() : folder.filePath(logs.front()).toStdString();
    }

    std::string ResultText() { return dlg().m_abxResultBox.text().toStdString(); }

    DialogHarness h;
    std::string a;
    std::string b;
    bool loaded = false;

private:
    static CompareDlgPlatform PlatformWith(zel::abx::XDraw* draw, zel::abx::DigestFunction digest) {
        CompareDlgPlatform platform = zel::test::TestPlatform();
        platform.pAbxDraw = draw;
        platform.pAbxDigest = digest;
        return platform;
    }
};

}  // namespace

class AbxWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows, the buttons in place of Browse and the trial count while the
    // test runs, and the comparison as it was once it has ended.
    void testShowsOnlyTheTrialWhileRunning() {
        AbxWindow w;
        QVERIFY(w.loaded);
        QVERIFY(w.dlg().m_chkAbx.isEnabled());
        w.Start(5);
        CCompareDlg& dlg = w.dlg();
        QCOMPARE(dlg.m_label1.m_strNameText, std::string("A: a.wav"));
        QCOMPARE(dlg.m_label2.m_strNameText, std::string("B: b.wav"));
        QCOMPARE(dlg.m_label3.m_strNameText, std::string("X"));
        for (CSlotLabel* label : {&dlg.m_label1, &dlg.m_label2, &dlg.m_label3})
            QVERIFY(label->m_strInfoText.empty());
        QVERIFY(dlg.m_btnXIsA.isVisible() && dlg.m_btnXIsB.isVisible());
        QVERIFY(!dlg.m_btnBrowse1.isVisible() && !dlg.m_btnBrowse2.isVisible());
        QVERIFY(!dlg.m_chkSpectrum.isEnabled() && !dlg.m_chkBlindTest.isEnabled());
        QCOMPARE(dlg.m_auditText.text(), QStringLiteral("trial 1 of 5"));
        std::string why;
        QVERIFY(!dlg.LoadFile(3, w.a, &why));
        QVERIFY(!why.empty());
        w.Answer(AbxSide::A);
        QCOMPARE(dlg.m_auditText.text(), QStringLiteral("trial 2 of 5"));
        QVERIFY(dlg.m_abxResultBox.isHidden());
        for (int i = 0; i < 4; ++i)
            w.Answer(AbxSide::B);
        QVERIFY(!dlg.m_abxSession);
        QVERIFY(dlg.m_abxResultBox.isVisible());
        QCOMPARE(dlg.m_label1.m_strNameText, std::string("a.wav"));
        QCOMPARE(dlg.m_label3.m_strNameText, std::string());
        QVERIFY(dlg.m_btnBrowse1.isVisible() && !dlg.m_btnXIsA.isVisible());
        QVERIFY(dlg.m_chkSpectrum.isEnabled() && !dlg.m_chkAbx.isChecked());
    }

    // While A and B are hashed the window plays and switches as before, the
    // trial's place says the test is being prepared, and the answer keys and
    // the blind test's shuffle do nothing; the test begins once both are in.
    void testWindowRunsWhileTheFilesAreHashed() {
        HeldDigests& held = HeldDigests::Get();
        held.Hold();
        AbxWindow w(nullptr, &HeldDigests::Digest);
        QVERIFY(w.loaded);
        CCompareDlg& dlg = w.dlg();
        w.SetUp(5);
        QVERIFY(QTest::qWaitFor([&held] { return held.Waiting() == 1; }, kDeadlineMs));
        QVERIFY(dlg.m_auditText.isVisible());
        QCOMPARE(dlg.m_auditText.text(), QStringLiteral("preparing the test\u2026"));
        QVERIFY(dlg.m_chkAbx.isChecked());
        QTest::keyClick(&dlg, Qt::Key_F5);
        QTest::keyClick(&dlg, Qt::Key_F2);
        QCOMPARE(DialogHarness::Heard(), 0b010);
        QTest::keyClick(&dlg, Qt::Key_A);
        QTest::keyClick(&dlg, Qt::Key_F11);
        QVERIFY(!dlg.m_chkBlindTest.isChecked());
        QCOMPARE(dlg.m_label1.m_strNameText, std::string("a.wav"));
        QVERIFY(!dlg.m_abxSession);

        held.Release();
        QVERIFY(QTest::qWaitFor([&dlg] { return dlg.m_abxSession != nullptr; }, kDeadlineMs));
        QCOMPARE(dlg.m_auditText.text(), QStringLiteral("trial 1 of 5"));
        QCOMPARE(dlg.m_label3.m_strNameText, std::string("X"));
        QVERIFY(dlg.m_chkAbx.isChecked() && !dlg.m_chkBlindTest.isEnabled());
    }

    // ABX off, a file loaded and the window closed each cancel the hashing at
    // once; no test begins when it would have ended, and nothing is logged.
    void testCancelsWhileTheFilesAreHashed_data() {
        QTest::addColumn<int>("cancel");
        QTest::newRow("F9") << int{kAbxOff};
        QTest::newRow("a file loaded") << int{kFileLoaded};
        QTest::newRow("window closed") << int{kWindowClosed};
    }
    void testCancelsWhileTheFilesAreHashed() {
        QFETCH(int, cancel);
        HeldDigests& held = HeldDigests::Get();
        held.Hold();
        AbxWindow w(nullptr, &HeldDigests::Digest);
        QVERIFY(w.loaded);
        w.SetUp(5);
        QVERIFY(QTest::qWaitFor([&held] { return held.Waiting() == 1; }, kDeadlineMs));
        if (cancel == kAbxOff)
            QTest::keyClick(&w.dlg(), Qt::Key_F9);
        else if (cancel == kFileLoaded)
            QVERIFY(w.dlg().LoadFile(2, w.h.Wave("c.wav", 3)));
        else
            QVERIFY(w.dlg().close());
        QCOMPARE(held.Waiting(), 0);
        held.Release();
        QCoreApplication::processEvents();
        QVERIFY(!w.dlg().m_abxSession);
        if (cancel != kWindowClosed) {
            QVERIFY(!w.dlg().m_chkAbx.isChecked());
            QVERIFY(w.dlg().m_auditText.isHidden() || w.dlg().m_auditText.text() != QStringLiteral("preparing the test\u2026"));
        }
        QVERIFY(!QDir(QString::fromStdString(w.h.dir.path() + "/zel/abx")).exists());
    }

    // A file gone by the time it is hashed is named, and the test does not begin.
    void testFileGoneBeforeItIsHashedIsNamed() {
        AbxWindow w;
        QVERIFY(w.loaded);
        QVERIFY(QFile::remove(QString::fromStdString(w.b)));
        w.SetUp(5);
        QVERIFY(QTest::qWaitFor([&w] { return w.dlg().m_problemBox.isVisible(); }, kDeadlineMs));
        const std::string problem = w.dlg().m_problemBox.text().toStdString();
        QVERIFY2(problem.find("b.wav") != std::string::npos && problem.find("no such file") != std::string::npos,
                 problem.c_str());
        QVERIFY(!w.dlg().m_abxSession && !w.dlg().m_chkAbx.isChecked());
    }

    // A listener who answers from what the X row sounds like while it plays
    // scores every trial, with the p-value and a log that checks out.
    void testListenerWhoHearsScoresAll() {
        AbxWindow w;
        QVERIFY(w.loaded);
        w.Start(6);
        QTest::keyClick(&w.dlg(), Qt::Key_F5);
        while (w.dlg().m_abxSession) {
            const AbxSide heard = w.HeardX();
            w.Answer(heard);
        }
        QVERIFY2(w.ResultText().find("6 of 6 correct. p = 0.01562") == 0, w.ResultText().c_str());

        const std::string log = w.LogText();
        QVERIFY2(log.find("a.sha256: " + Sha256Sum(w.a) + "\n") != std::string::npos, log.c_str());
        QVERIFY(log.find("b.sha256: " + Sha256Sum(w.b) + "\n") != std::string::npos);
        QVERIFY(log.find("device: no sound\n") != std::string::npos);
        QVERIFY(log.find("trial 6: X=") != std::string::npos);
        QVERIFY(log.find("result: 6/6 correct\np-value: 0.01562\n") != std::string::npos);
        QVERIFY(w.ResultText().find(w.LogPath()) != std::string::npos);
        const std::string path = w.LogPath();
        const char* argv[] = {path.c_str()};
        std::ostringstream out, err;
        QCOMPARE(zel::abx::RunVerifyLogCommand(1, argv, out, err), 0);
    }

    // Answering without listening scores about half of 100 trials.
    void testGuesserScoresAboutHalf() {
        AbxWindow w;
        QVERIFY(w.loaded);
        w.Start(100);
        std::mt19937 guesses(12345);
        while (w.dlg().m_abxSession)
            w.Answer(guesses() % 2 ? AbxSide::A : AbxSide::B);
        int correct = -1;
        QCOMPARE(std::sscanf(w.ResultText().c_str(), "%d of 100 correct", &correct), 1);
        QVERIFY2(correct >= 30 && correct <= 70, w.ResultText().c_str());
    }

    // The window at each trial is the same picture whether X is A or B.
    void testWindowLooksTheSameForEitherX() {
        constexpr int kTrials = 5;
        std::array<std::vector<QImage>, 2> frames;
        for (AbxSide side : {AbxSide::A, AbxSide::B}) {
            ScriptedDraw draw(std::deque<AbxSide>(kTrials, side));
            AbxWindow w(&draw);
            QVERIFY(w.loaded);
            w.Start(kTrials);
            QTest::keyClick(&w.dlg(), Qt::Key_F3);
            for (int trial = 1; trial < kTrials; ++trial) {
                w.h.Tick();
                frames[side == AbxSide::A ? 0 : 1].push_back(w.dlg().grab().toImage());
                w.Answer(AbxSide::A);
            }
        }
        for (int trial = 0; trial + 1 < kTrials; ++trial)
            QVERIFY2(frames[0][trial] == frames[1][trial], qPrintable(QString::number(trial + 1)));
    }

    // F9 and Escape ask; N, Escape and Return keep the test; Y stops it with
    // no p-value, and the stop is logged.
    void testStopsOnlyWhenConfirmed() {
        const zel::test::SettingsFile file;
        zel::app::Settings settings(file.path);
        DialogHarness h(zel::test::TestPlatform(settings));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(h.dir.path()));
        QVERIFY(h.LoadSlots({h.Wave("a.wav", 1), h.Wave("b.wav", 2)}));
        CCompareDlg& dlg = *h.dlg;
        QTest::keyClick(&dlg, Qt::Key_F9);
        QCOMPARE(dlg.m_abxSetupDlg.m_trials.value(), zel::abx::kDefaultTrials);
        dlg.m_abxSetupDlg.m_trials.setValue(9);
        dlg.m_abxSetupDlg.m_buttons.button(QDialogButtonBox::Ok)->click();
        QCOMPARE(settings.abxTrials(0), 9);
        QVERIFY(QTest::qWaitFor([&dlg] { return dlg.m_abxSession != nullptr; }, kDeadlineMs));
        ActivateMain(dlg);
        QTest::keyClick(&dlg, Qt::Key_B);
        QTest::keyClick(&dlg, Qt::Key_A);

        for (Qt::Key ask : {Qt::Key_F9, Qt::Key_Escape}) {
            for (Qt::Key no : {Qt::Key_N, Qt::Key_Escape, Qt::Key_Return}) {
                QTest::keyClick(&dlg, ask);
                QVERIFY(dlg.m_abxStopBox.isVisible());
                QTest::keyClick(dlg.m_abxStopBox.focusWidget() ? dlg.m_abxStopBox.focusWidget()
                                                               : &dlg.m_abxStopBox,
                                no);
                QVERIFY(QTest::qWaitFor([&dlg] { return !dlg.m_abxStopBox.isVisible(); }, kDeadlineMs));
                ActivateMain(dlg);
                QVERIFY(dlg.m_abxSession);
                QVERIFY(dlg.isVisible());
            }
        }
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTest::keyClick(&dlg.m_abxStopBox, Qt::Key_Y);
        QVERIFY(QTest::qWaitFor([&dlg] { return !dlg.m_abxSession; }, kDeadlineMs));
        const std::string result = dlg.m_abxResultBox.text().toStdString();
        QVERIFY2(result.find("stopped after 2 of 9 trials: no p-value") == 0, result.c_str());
        QVERIFY(result.find("p =") == std::string::npos);

        const QDir folder(QString::fromStdString(h.dir.path() + "/zel/abx"));
        const QStringList logs = folder.entryList({QStringLiteral("abx-*.txt")}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(folder.filePath(logs.front()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const std::string text = log.readAll().toStdString();
        QVERIFY(text.find("result: stopped after 2 of 9\n") != std::string::npos);
        QVERIFY(text.find("p-value") == std::string::npos);

        // The next set-up offers the remembered count.
        QTest::keyClick(&dlg, Qt::Key_F9);
        QCOMPARE(dlg.m_abxSetupDlg.m_trials.value(), 9);
        dlg.m_abxSetupDlg.reject();
    }
};

QTEST_MAIN(AbxWindowTest)
#include "AbxWindowTest.moc"
