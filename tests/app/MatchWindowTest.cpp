// Matching in the window, heard on the no-sound device: a WAVE, a quieter MP3
// without its LAME tag (so it keeps its decoder delay) and an Ogg Vorbis file
// with two seconds more at its end. What each slot sounds like is measured
// from the rendered mix: its loudness, and its offset against slot 1.
#include "matching/Alignment.h"
#include "matching/LoudnessMeter.h"
#include "tests/app/DialogHarness.h"
#include "tests/matching/MusicLike.h"

#include <QAction>
#include <QTest>

#include <algorithm>
#include <cmath>

using zel::test::DialogHarness;
using zel::test::kRateHz;
using zel::test::TestCounter;

namespace {

constexpr double kContentSeconds = 4.0;
constexpr uint32_t kContentFrames = static_cast<uint32_t>(kContentSeconds * kRateHz);
// The whole of the content that every file holds.
constexpr uint32_t kMeasuredFrames = kContentFrames;
constexpr int kAnalysisDeadlineMs = 60000;

std::vector<int16_t> Scaled(std::vector<int16_t> samples, double gain) {
    for (int16_t& s : samples)
        s = static_cast<int16_t>(std::lround(s * gain));
    return samples;
}

struct Rendered {
    std::vector<float> stereo;
    std::vector<float> mono;
};

// What the slot plays from the start, heard alone.
Rendered RenderSlot(CCompareDlg& dlg, int slot, uint32_t frames) {
    dlg.OnStop();
    if (slot == 1) dlg.OnSelectSlot1();
    if (slot == 2) dlg.OnSelectSlot2();
    if (slot == 3) dlg.OnSelectSlot3();
    dlg.OnPlay();
    Rendered out{DialogHarness::Render(frames), std::vector<float>(frames)};
    dlg.OnStop();
    for (uint32_t i = 0; i < frames; ++i)
        out.mono[i] = 0.5f * (out.stereo[2 * i] + out.stereo[2 * i + 1]);
    return out;
}

double Loudness(const Rendered& rendered, uint32_t rateHz = kRateHz) {
    zel::matching::LoudnessMeter meter(2, rateHz);
    meter.add(rendered.stereo.data(), rendered.mono.size());
    return meter.integratedLufs();
}

double Rms(const Rendered& rendered, double fromSeconds, double toSeconds) {
    const auto from = static_cast<size_t>(fromSeconds * kRateHz);
    const auto to = std::min(rendered.mono.size(), static_cast<size_t>(toSeconds * kRateHz));
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double{rendered.mono[i]} * rendered.mono[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

QString AuditText(const CCompareDlg& dlg) { return dlg.m_auditText.text(); }

// As the context menu's entry does it.
void SetFollowFileRate(CCompareDlg& dlg, bool on) {
    const QList<QAction*> actions = dlg.m_sysMenu.actions();
    const auto entry = std::find_if(actions.begin(), actions.end(), [](const QAction* action) {
        return action->text() == QStringLiteral("Follow the Files' Sample Rate");
    });
    QVERIFY(entry != actions.end());
    (*entry)->setChecked(on);
}

class ThreeFiles {
public:
    explicit ThreeFiles(uint32_t rateHz = kRateHz) {
        const auto frames = static_cast<uint32_t>(kContentSeconds * rateHz);
        const std::vector<int16_t> content = zel::test::MusicLike(frames, rateHz, 2, 7);
        wave = h.dir.file("original.wav");
        zel::test::WriteWave16(wave, content, rateHz, 2);
        mp3 = h.dir.file("quieter.mp3");
        zel::test::WriteMp3(mp3, Scaled(content, 0.5), rateHz, 2, 128, false);
        // Silence is below the loudness gate: the longer file's level is its content's.
        std::vector<int16_t> longer = content;
        longer.resize(longer.size() + size_t{2} * rateHz * 2, 0);
        ogg = h.dir.file("longer.ogg");
        zel::test::WriteOgg(ogg, longer, rateHz, 2);
    }

    bool LoadAndAnalyse() {
        return h.LoadSlots({wave, mp3, ogg}) && WaitForPlan();
    }

    bool WaitForPlan() {
        return QTest::qWaitFor([this] { return h.dlg->m_matching.plan().has_value(); }, kAnalysisDeadlineMs);
    }

    DialogHarness h;
    std::string wave, mp3, ogg;
};

// Every slot as loud as slot 1 and in step with it, to the frame, in a mix
// rendered at rateHz.
void VerifyMatched(CCompareDlg& dlg, uint32_t rateHz = kRateHz) {
    const auto frames = static_cast<uint32_t>(kContentSeconds * rateHz);
    const Rendered first = RenderSlot(dlg, 1, frames);
    for (int slot = 2; slot <= 3; ++slot) {
        const Rendered other = RenderSlot(dlg, slot, frames);
        const double lufs = Loudness(other, rateHz);
        const double reference = Loudness(first, rateHz);
        QVERIFY2(std::fabs(lufs - reference) <= 0.05,
                 qPrintable(QStringLiteral("slot %1: %2 LUFS against %3").arg(slot).arg(lufs).arg(reference)));
        const zel::matching::Alignment found = zel::matching::Align(first.mono, other.mono, rateHz);
        QVERIFY(found.clear);
        QCOMPARE(found.offsetFrames, int64_t{0});
        QVERIFY(!found.inverted);
    }
}

}  // namespace

class MatchWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchedSlotsSoundAlikeAndInStep();
    void f7TogglesMatching();
    void theChoiceIsRemembered();
    void playEndsWithTheShortestAlignedSlot();
    void matchesAtTheOutputsRate_data();
    void matchesAtTheOutputsRate();
    void blindTestMovesTheMatchingWithTheFiles_data();
    void blindTestMovesTheMatchingWithTheFiles();
};

void MatchWindowTest::matchedSlotsSoundAlikeAndInStep() {
    ThreeFiles files;
    CCompareDlg& dlg = *files.h.dlg;
    const int plainHeight = dlg.height();
    QVERIFY(dlg.LoadFile(1, files.wave) && dlg.LoadFile(2, files.mp3) && dlg.LoadFile(3, files.ogg));
    QVERIFY(dlg.m_chkMatch.isChecked());
    QVERIFY(dlg.m_label2.m_strInfoText.find(" | analysing ") != std::string::npos);
    QVERIFY(files.WaitForPlan());
    for (const CSlotLabel* label : {&dlg.m_label1, &dlg.m_label2, &dlg.m_label3})
        QCOMPARE(label->m_strInfoText.find("analysing"), std::string::npos);

    const QString audit = AuditText(dlg);
    QVERIFY(dlg.m_auditText.isVisible());
    QVERIFY2(audit.contains(QStringLiteral("slot 2 is the quietest")), qPrintable(audit));
    QVERIFY2(audit.contains(QStringLiteral("slot 1 is 6.")), qPrintable(audit));
    QVERIFY2(audit.contains(QStringLiteral(" frames late: shifted")), qPrintable(audit));
    QVERIFY2(audit.contains(QStringLiteral("slot 1 is 2.0 s shorter: play ends with it")), qPrintable(audit));
    QVERIFY(dlg.m_auditText.geometry().bottom() < dlg.height());
    QVERIFY(dlg.height() > plainHeight);
    QVERIFY(dlg.m_auditText.geometry().top() >= dlg.m_outputLine.geometry().bottom());
    VerifyMatched(dlg);
}

// With Match off the slots play as they are: the MP3 late and quieter.
void MatchWindowTest::f7TogglesMatching() {
    ThreeFiles files;
    CCompareDlg& dlg = *files.h.dlg;
    QVERIFY(files.LoadAndAnalyse());
    const int64_t shift = dlg.m_matching.plan()->slots[1]->shiftFrames;
    QVERIFY(shift > 1000);

    QTest::keyClick(&dlg, Qt::Key_F7);
    QVERIFY(!dlg.m_chkMatch.isChecked());
    QVERIFY(!dlg.m_auditText.isVisible());
    const Rendered wave = RenderSlot(dlg, 1, kMeasuredFrames);
    const Rendered mp3 = RenderSlot(dlg, 2, kMeasuredFrames);
    QVERIFY(Loudness(wave) - Loudness(mp3) > 5.5);
    const zel::matching::Alignment found = zel::matching::Align(wave.mono, mp3.mono, kRateHz);
    QVERIFY(found.clear);
    QCOMPARE(found.offsetFrames, shift);

    QTest::keyClick(&dlg, Qt::Key_F7);
    QVERIFY(dlg.m_chkMatch.isChecked());
    QVERIFY(dlg.m_auditText.isVisible());
    VerifyMatched(dlg);
}

// Each dialog here keeps its settings in a file of its own, so that one
// test's choice does not carry into the next.
void MatchWindowTest::theChoiceIsRemembered() {
    const zel::test::SettingsFile file;
    {
        zel::app::Settings settings(file.path);
        DialogHarness h(zel::test::TestPlatform(settings));
        QVERIFY(h.dlg->m_chkMatch.isChecked());
        QVERIFY(QTest::qWaitForWindowActive(h.dlg.get()));
        QTest::keyClick(h.dlg.get(), Qt::Key_F7);
        QVERIFY(!settings.match(true));
    }
    {
        zel::app::Settings settings(file.path);
        DialogHarness h(zel::test::TestPlatform(settings));
        QVERIFY(!h.dlg->m_chkMatch.isChecked());
        h.dlg->m_chkMatch.click();
        QVERIFY(settings.match(false));
    }
    zel::app::Settings settings(file.path);
    DialogHarness h(zel::test::TestPlatform(settings));
    QVERIFY(h.dlg->m_chkMatch.isChecked());
}

// A longer file in slot 1 plays on after the shorter one has ended, unless
// Match ends the group with the shorter.
void MatchWindowTest::playEndsWithTheShortestAlignedSlot() {
    ThreeFiles files;
    CCompareDlg& dlg = *files.h.dlg;
    const std::string longer = files.h.dir.file("longer-content.ogg");
    zel::test::WriteOgg(longer, zel::test::MusicLike(kContentFrames + 2 * kRateHz, kRateHz, 2, 7), kRateHz, 2);
    QVERIFY(files.h.LoadSlots({longer, files.wave}));
    QVERIFY(files.WaitForPlan());
    const uint32_t frames = kContentFrames + kRateHz;
    const Rendered matched = RenderSlot(dlg, 1, frames);
    QVERIFY(Rms(matched, kContentSeconds - 0.3, kContentSeconds - 0.05) > 1e-3);
    QCOMPARE(Rms(matched, kContentSeconds + 0.05, kContentSeconds + 1.0), 0.0);

    QTest::keyClick(&dlg, Qt::Key_F7);
    const Rendered unmatched = RenderSlot(dlg, 1, frames);
    QVERIFY(Rms(unmatched, kContentSeconds + 0.05, kContentSeconds + 1.0) > 1e-3);
}

// Shifts and the end are frames of the output: with three 48 kHz files the
// output follows them to 48 kHz and the analyses must run there too; with
// the rule off it stays at 44.1 kHz and they resample as the slots do.
void MatchWindowTest::matchesAtTheOutputsRate_data() {
    QTest::addColumn<bool>("followFileRate");
    QTest::addColumn<uint32_t>("mixRateHz");
    QTest::addRow("following the files") << true << 48000u;
    QTest::addRow("at the usual rate") << false << kRateHz;
}

void MatchWindowTest::matchesAtTheOutputsRate() {
    QFETCH(bool, followFileRate);
    QFETCH(uint32_t, mixRateHz);
    ThreeFiles files(48000);
    CCompareDlg& dlg = *files.h.dlg;
    SetFollowFileRate(dlg, followFileRate);
    QVERIFY(files.LoadAndAnalyse());
    QCOMPARE(dlg.m_nMixRateHz, mixRateHz);
    QCOMPARE(dlg.m_matching.plan()->rateHz, mixRateHz);
    QVERIFY(dlg.m_matching.plan()->allAligned());
    VerifyMatched(dlg, mixRateHz);

    // Turning the rule over while stopped moves the output and the analyses.
    SetFollowFileRate(dlg, !followFileRate);
    const uint32_t otherRateHz = followFileRate ? kRateHz : 48000u;
    QCOMPARE(dlg.m_nMixRateHz, otherRateHz);
    QVERIFY(!dlg.m_matching.plan());
    QVERIFY(files.WaitForPlan());
    QCOMPARE(dlg.m_matching.plan()->rateHz, otherRateHz);
    VerifyMatched(dlg, otherRateHz);
}

void MatchWindowTest::blindTestMovesTheMatchingWithTheFiles_data() {
    QTest::addColumn<int>("shuffle");
    for (int shuffle = 0; shuffle < 6; ++shuffle)
        QTest::addRow("shuffle-%d", shuffle) << shuffle;
}

void MatchWindowTest::blindTestMovesTheMatchingWithTheFiles() {
    QFETCH(int, shuffle);
    ThreeFiles files;
    CCompareDlg& dlg = *files.h.dlg;
    QVERIFY(files.LoadAndAnalyse());
    const int64_t kTickUs = 20000;
    TestCounter::now = 6000000 - kTickUs + shuffle;
    files.h.Tick(kTickUs);
    dlg.OnToggleBlindTest();
    QVERIFY(dlg.m_chkBlindTest.isChecked());
    QVERIFY(!dlg.m_auditText.isVisible());
    VerifyMatched(dlg);
}

QTEST_MAIN(MatchWindowTest)
#include "MatchWindowTest.moc"
