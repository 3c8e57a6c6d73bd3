// CCompareDlg's ABX test: rows 1 and 2 play A and B, row 3 plays X, a stream
// of A's or B's file built and matched exactly as that file's own, so that
// nothing but its sound tells which it is. Only the trial's number shows
// until the last answer; then the result, the trials and the log.
#include "app/CompareDlg.h"

#include "abx/AbxLog.h"
#include "abx/Sha256.h"
#include "app/DialogUnits.h"
#include "app/FileProblem.h"

#include <QStringList>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace {

using zel::abx::AbxSide;

// The output library ramps every change of what is heard over this long.
constexpr double kSwitchRampMs = 5.0;
// Longer than that ramp and the device blocks already mixed, so that the
// retired X stream is silent before it goes.
constexpr int kSwapDelayMs = 50;
constexpr const char* kNoSoundDevice = "no sound";

// An analysis still running would leave the test unmatched at its start.
bool AnalysisRunning(const zel::matching::SlotMatching& matching, int slot) {
    return matching.state(slot).phase == zel::matching::MatchRunner::Phase::Analysing;
}

}  // namespace

void CCompareDlg::CreateAbxControls() {
    m_chkAbx.setText(QStringLiteral("ABX"));
    m_chkAbx.setParent(this);
    // On the Match box's row; FitCheckBoxes puts it left of that box.
    m_chkAbx.setGeometry(m_chkMatch.geometry());
    m_chkAbx.setEnabled(false);
    for (QPushButton* answer : {&m_btnXIsA, &m_btnXIsB}) {
        answer->setParent(this);
        answer->hide();
    }
    m_btnXIsA.setText(QStringLiteral("X is A"));
    m_btnXIsB.setText(QStringLiteral("X is B"));
    m_keyXIsA.setEnabled(false);
    m_keyXIsB.setEnabled(false);
    m_keyAbxEscape.setEnabled(false);

    m_abxStopBox.setParent(this, Qt::Dialog);
    m_abxStopBox.setWindowTitle(QStringLiteral("ZEL"));
    m_abxStopBox.setText(QStringLiteral("Stop the test?"));
    m_abxStopBox.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // A stray Return or Escape must never end a test. The box presses a
    // button for its mnemonic's letter alone: Y and N.
    m_abxStopBox.setDefaultButton(QMessageBox::No);
    m_abxStopBox.setEscapeButton(QMessageBox::No);
    m_abxStopBox.setWindowModality(Qt::WindowModal);
    connect(&m_abxStopBox, &QMessageBox::finished, this, [this](int result) {
        if (result == QMessageBox::Yes && m_abxSession && m_abxSession->stop())
            FinishAbx();
    });

    m_abxResultBox.setParent(this, Qt::Dialog);
    m_abxResultBox.setWindowTitle(QStringLiteral("ABX Test"));
    m_abxResultBox.setIcon(QMessageBox::Information);
    m_abxResultBox.setStandardButtons(QMessageBox::Ok);
    m_abxResultBox.setTextFormat(Qt::PlainText);
    m_abxResultBox.setWindowModality(Qt::NonModal);

    m_abxSwapTimer.setSingleShot(true);
    connect(&m_abxSwapTimer, &QTimer::timeout, this, &CCompareDlg::SwapXStream);
    connect(&m_chkAbx, &QCheckBox::clicked, this, &CCompareDlg::OnAbx);
    connect(&m_keyF9, &QShortcut::activated, this, &CCompareDlg::OnToggleAbx);
    connect(&m_keyAbxEscape, &QShortcut::activated, this, &CCompareDlg::AskStopAbx);
    connect(&m_btnXIsA, &QPushButton::clicked, this, [this] { OnAbxAnswer(AbxSide::A); });
    connect(&m_btnXIsB, &QPushButton::clicked, this, [this] { OnAbxAnswer(AbxSide::B); });
    connect(&m_keyXIsA, &QShortcut::activated, this, [this] { OnAbxAnswer(AbxSide::A); });
    connect(&m_keyXIsB, &QShortcut::activated, this, [this] { OnAbxAnswer(AbxSide::B); });
    connect(&m_abxSetupDlg, &QDialog::accepted, this,
            [this] { StartAbx(m_abxSetupDlg.choice()); });
    // Made here, on the window thread: the hashing thread only emits.
    connect(this, &CCompareDlg::AbxDigestsDone, this, &CCompareDlg::OnAbxDigests, Qt::QueuedConnection);
}

void CCompareDlg::EnableAbx() {
    int loaded = 0;
    for (int slot = 1; slot <= 3; ++slot)
        loaded += SlotRecord(slot).GetType() != kTypeNone ? 1 : 0;
    m_chkAbx.setEnabled(loaded >= 2 || m_abxSession || m_abxDigests);
}

// The box is checked only while the test is prepared or runs: a click
// opens the set-up, cancels the preparation, or asks whether to stop.
void CCompareDlg::OnAbx() {
    if (m_abxDigests) {
        CancelAbxPreparation();
        return;
    }
    m_chkAbx.setChecked(m_abxSession != nullptr);
    if (m_abxSession)
        AskStopAbx();
    else
        OpenAbxSetup();
}

void CCompareDlg::OnToggleAbx() {
    if (m_chkAbx.isEnabled())
        OnAbx();
}

void CCompareDlg::OpenAbxSetup() {
    std::array<std::string, 3> names;
    for (int slot = 1; slot <= 3; ++slot) {
        if (SlotRecord(slot).GetType() == kTypeNone)
            continue;
        if (AnalysisRunning(m_matching, slot)) {
            ShowProblem("The ABX test can start once every file's analysis is done.");
            return;
        }
        names[slot - 1] = SlotRecord(slot).m_strName;
    }
    const int trials = m_platform.pSettings
                           ? m_platform.pSettings->abxTrials(zel::abx::kDefaultTrials)
                           : zel::abx::kDefaultTrials;
    m_abxSetupDlg.offer(names, std::clamp(trials, zel::abx::kMinTrials, zel::abx::kMaxTrials));
    m_abxSetupDlg.open();
}

void CCompareDlg::StartAbx(const zel::app::AbxChoice& choice) {
    if (m_abxSession || m_abxDigests || choice.slotA == choice.slotB)
        return;
    if (m_platform.pSettings)
        m_platform.pSettings->setAbxTrials(choice.trials);
    m_abxChoice = choice;
    m_abxDigests = std::make_unique<zel::abx::DigestJob>(
        std::vector<std::string>{SlotRecord(choice.slotA).m_strPath, SlotRecord(choice.slotB).m_strPath},
        m_platform.pAbxDigest, [this] { Q_EMIT AbxDigestsDone(); });
    ShowAbxPreparing(true);
}

void CCompareDlg::OnAbxDigests() {
    // A cancelled job's signal may still arrive, or one for a job still running.
    const auto digests = m_abxDigests ? m_abxDigests->result() : std::nullopt;
    if (!digests)
        return;
    // The preparation ends either way: the test begins, or a file is named.
    CancelAbxPreparation();
    BeginAbx(*digests);
}

void CCompareDlg::CancelAbxPreparation() {
    if (!m_abxDigests)
        return;
    m_abxDigests.reset();
    ShowAbxPreparing(false);
}

// Loading a file cancels the preparation; the blind test's shuffle would
// move A and B to other slots, so it waits.
void CCompareDlg::ShowAbxPreparing(bool bPreparing) {
    m_chkAbx.setChecked(bPreparing);
    m_chkBlindTest.setEnabled(!bPreparing);
    ShowAudit();
}

std::string CCompareDlg::AbxStatusText() const {
    if (m_abxSession)
        return m_abxSession->progressText();
    return m_abxDigests ? "preparing the test\u2026" : "";
}

void CCompareDlg::BeginAbx(const std::vector<zel::abx::FileDigest>& digests) {
    const zel::app::AbxChoice& choice = m_abxChoice;
    zel::abx::AbxSetup setup;
    setup.trialCount = choice.trials;
    const std::array<std::pair<int, zel::abx::AbxFile*>, 2> files = {
        std::pair{choice.slotA, &setup.a}, std::pair{choice.slotB, &setup.b}};
    for (size_t i = 0; i < files.size(); ++i) {
        const auto [slot, file] = files[i];
        const std::string& path = SlotRecord(slot).m_strPath;
        const zel::abx::FileDigest& digest = digests[i];
        if (!digest.error.empty() || digest.missing) {
            ShowProblem(zel::app::RefusedFileMessage(
                path, digest.missing ? "no such file" : digest.error));
            return;
        }
        file->path = path;
        file->sizeBytes = digest.sizeBytes;
        file->sha256 = digest.sha256;
    }
    if (m_chkBlindTest.isChecked()) {
        m_chkBlindTest.setChecked(false);
        OnBlindTest();
    }
    if (m_bStarted)
        OnStop();

    m_abxSaved = {{m_fileInfo1, m_fileInfo2, m_fileInfo3}, m_matching.fileOrder(), m_chkMatch.isChecked()};
    m_nAbxSlotA = choice.slotA;
    m_nAbxSlotB = choice.slotB;
    const std::array<int, 3>& order = m_abxSaved.fileOrder;
    m_matching.setFileOrder({order[choice.slotA - 1], order[choice.slotB - 1], order[choice.slotA - 1]});
    m_chkMatch.setChecked(true);
    if (const auto& plan = m_matching.plan()) {
        for (auto [slot, file] : {std::pair{0, &setup.a}, std::pair{1, &setup.b}}) {
            if (const auto& match = plan->slots[slot]) {
                file->gainDb = match->gainDb;
                file->shiftFrames = match->shiftFrames;
            }
        }
    }
    setup.device = m_platform.nOutputDevice == 0 ? std::string(kNoSoundDevice)
                   : m_deviceMenu->current().empty() ? std::string(zel::app::DeviceMenu::kDefault)
                                                     : m_deviceMenu->current();
    setup.rateHz = m_nMixRateHz;
    setup.rampMs = kSwitchRampMs;
    if (const auto region = LoopRegionNow(); region && m_bLoopOn)
        setup.loop = zel::abx::AbxLoop{static_cast<double>(region->start) / m_nMixRateHz,
                                       static_cast<double>(region->end) / m_nMixRateHz};
    try {
        zel::abx::XDraw& draw = m_platform.pAbxDraw ? *m_platform.pAbxDraw : m_abxSystemDraw;
        m_abxSession = std::make_unique<zel::abx::AbxSession>(setup, draw, m_abxClock);
    } catch (const std::exception& error) {
        m_chkMatch.setChecked(m_abxSaved.match);
        m_matching.setFileOrder(m_abxSaved.fileOrder);
        ShowProblem(std::string("The ABX test cannot start: ") + error.what());
        return;
    }
    m_fileInfo1 = m_abxSaved.records[choice.slotA - 1];
    m_fileInfo2 = m_abxSaved.records[choice.slotB - 1];
    PlaceX();
    ShowAbxControls(true);
    RebuildStreams();
    RepaintLabels();
}

void CCompareDlg::PlaceX() {
    const bool xIsA = m_abxSession->currentX() == AbxSide::A;
    m_fileInfo3 = m_abxSaved.records[(xIsA ? m_nAbxSlotA : m_nAbxSlotB) - 1];
    const std::array<int, 3> order = m_matching.fileOrder();
    m_matching.setFileOrder({order[0], order[1], xIsA ? order[0] : order[1]});
    for (int slot = 1; slot <= 3; ++slot)
        ShowAbxLabel(slot);
}

void CCompareDlg::ShowAbxLabel(int nSlot) {
    CSlotLabel& label = SlotLabel(nSlot);
    label.m_strNameText = nSlot == 1   ? "A: " + m_fileInfo1.m_strName
                          : nSlot == 2 ? "B: " + m_fileInfo2.m_strName
                                       : std::string("X");
    label.m_strInfoText.clear();
}

void CCompareDlg::ShowAbxControls(bool bTest) {
    m_chkAbx.setChecked(bTest);
    m_chkMatch.setEnabled(!bTest);
    m_chkBlindTest.setEnabled(!bTest);
    m_chkSpectrum.setEnabled(!bTest);
    if (bTest) {
        m_spectrum.Clear(1);
        m_spectrum.Draw();
    }
    m_timeline.setWaveformHidden(bTest);
    const std::array<QPushButton*, 3> browse = {&m_btnBrowse1, &m_btnBrowse2, &m_btnBrowse3};
    for (int slot = 1; slot <= 3; ++slot) {
        browse[slot - 1]->setVisible(!bTest);
        browse[slot - 1]->setEnabled(!bTest && SlotRecord(slot).GetType() != kTypeNone);
    }
    m_btnXIsA.setGeometry(m_btnBrowse1.geometry());
    m_btnXIsB.setGeometry(m_btnBrowse2.geometry());
    m_btnXIsA.setVisible(bTest);
    m_btnXIsB.setVisible(bTest);
    m_keyXIsA.setEnabled(bTest);
    m_keyXIsB.setEnabled(bTest);
    m_keyAbxEscape.setEnabled(bTest);
}

void CCompareDlg::OnAbxAnswer(AbxSide side) {
    // A trial whose X is still being replaced takes no answer yet.
    if (!m_abxSession || m_abxSwapTimer.isActive() || !m_abxSession->answer(side))
        return;
    if (!m_abxSession->running()) {
        FinishAbx();
        return;
    }
    PlaceX();
    RepaintLabels();
    ShowAudit();
    // Whichever slot is heard, the old X goes silent first; while playing,
    // its ramp has to be mixed before the stream may go.
    BASS_ChannelSetAttributes(m_hStream3, -1, 0, -1);
    if (m_bStarted && !m_bPaused)
        m_abxSwapTimer.start(kSwapDelayMs);
    else
        SwapXStream();
}

void CCompareDlg::SwapXStream() {
    const HSTREAM master = MasterStream();
    if (!m_abxSession || !master || master == m_hStream3)
        return;
    const uint64_t frame = BASS_ChannelGetFrame(master);
    if (m_hStream3) {
        BASS_ChannelRemoveLink(master, m_hStream3);
        BASS_StreamFree(m_hStream3);
    }
    m_hStream3 = CreateSlotStream(3);
    if (!m_hStream3) {
        const std::string& path = m_fileInfo3.m_strPath;
        ShowProblem(zel::app::UnplayableSlotMessage(3, path, zel::app::WhyChanged(path)));
        return;
    }
    BASS_ChannelSetAttributes(m_hStream3, -1, m_nActiveSlot == 3 ? 100 : 0, -1);
    ApplyTreatment(3, true);
    BASS_ChannelSetLink(master, m_hStream3);
    // A new stream joins its group, in step, only through a seek of the group.
    BASS_ChannelSeekFrame(master, frame);
}

void CCompareDlg::AskStopAbx() {
    if (m_abxSession && !m_abxStopBox.isVisible())
        m_abxStopBox.open();
}

void CCompareDlg::FinishAbx() {
    const std::optional<zel::abx::AbxOutcome> outcome = m_abxSession->outcome();
    const zel::abx::AbxSetup setup = m_abxSession->setup();
    m_abxSwapTimer.stop();
    m_abxSession.reset();
    m_abxStopBox.hide();

    m_fileInfo1 = m_abxSaved.records[0];
    m_fileInfo2 = m_abxSaved.records[1];
    m_fileInfo3 = m_abxSaved.records[2];
    m_matching.setFileOrder(m_abxSaved.fileOrder);
    m_chkMatch.setChecked(m_abxSaved.match);
    ShowAbxControls(false);
    for (int slot = 1; slot <= 3; ++slot)
        ShowRecordOnLabel(slot);
    if (m_bStarted)
        OnStop();
    else
        RebuildStreams();
    RepaintLabels();

    QStringList lines{QString::fromStdString(zel::abx::ResultText(*outcome)), QString()};
    for (size_t i = 0; i < outcome->trials.size(); ++i)
        lines.append(QString::fromStdString(
            zel::abx::TrialText(static_cast<int>(i) + 1, outcome->trials[i])));
    const zel::abx::LogWriteResult log =
        zel::abx::WriteAbxLog(zel::abx::AbxLogFolder(), setup, *outcome, std::time(nullptr));
    lines.append(QString());
    lines.append(log.error.empty() ? QStringLiteral("Log: %1").arg(QString::fromStdString(log.path))
                                   : QStringLiteral("The log was not written: %1.")
                                         .arg(QString::fromStdString(log.error)));
    if (!log.error.empty())
        ReportMessage(log.error);
    m_abxResultBox.setText(lines.join(QLatin1Char('\n')));
    m_abxResultBox.show();
    m_abxResultBox.raise();
}
