// CCompareDlg's matching: every loaded file is analysed on a thread of its
// own while its information line shows how far the analysis has got; with
// Match on, the plan the analyses make trims, shifts and ends the streams, and
// the audit under the slots says what was done and what is left.
#include "app/CompareDlg.h"

#include "app/DialogUnits.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Left of the Blind Test box, as far from it as the analyser's box is.
constexpr res::DialogRect kChkMatchDu{
    res::kChkBlindTestDu.x - (res::kChkSpectrumDu.x - res::kChkBlindTestDu.x - res::kChkBlindTestDu.width) - 35,
    res::kChkBlindTestDu.y, 35, res::kChkBlindTestDu.height};
// Under the output line, as wide; its height follows its text.
constexpr int kAuditTopDu = res::kOutputLineDu.y + res::kOutputLineDu.height + 2;
constexpr int kAuditBottomMarginDu = 5;

}  // namespace

void CCompareDlg::CreateMatchControls() {
    m_chkMatch.setText(QStringLiteral("Match"));
    m_chkMatch.setParent(this);
    m_chkMatch.setGeometry(DialogRectToPixels(kChkMatchDu));
    m_auditText.setParent(this);
    m_auditText.setTextFormat(Qt::PlainText);
    m_auditText.setWordWrap(true);
    m_auditText.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_auditText.hide();
}

std::shared_ptr<const zel::matching::SlotAnalysis> CCompareDlg::SlotAnalysisOf(int nSlot) const {
    return m_matching.analysis(nSlot);
}

void CCompareDlg::PostMatchUpdate() {
    if (m_bMatchUpdatePending.exchange(true))
        return;
    Q_EMIT MatchUpdateWanted();
}

void CCompareDlg::OnMatchUpdate() {
    for (int slot = 1; slot <= 3; ++slot) {
        const std::string before = SlotLabel(slot).m_strInfoText;
        ShowRecordOnLabel(slot);
        if (SlotLabel(slot).m_strInfoText != before)
            SlotLabel(slot).repaint();
        Q_EMIT SlotAnalysisChanged(slot);
    }
    // A playing group takes the new trims at once; its shifts wait for Stop.
    if (m_matching.refresh())
        ApplyMatch(!m_bStarted);
}

std::string CCompareDlg::InfoWithProgress(int nSlot) {
    const std::string& info = SlotRecord(nSlot).m_strInfo;
    const zel::matching::MatchRunner::SlotState state = m_matching.state(nSlot);
    if (info.empty() || state.phase != zel::matching::MatchRunner::Phase::Analysing)
        return info;
    const int percent = static_cast<int>(std::floor(state.progress * 100.0));
    return info + " | analysing " + std::to_string(percent) + "%";
}

void CCompareDlg::OnMatch() {
    if (m_platform.pSettings)
        m_platform.pSettings->setMatch(m_chkMatch.isChecked());
    ApplyMatch(!m_bStarted);
}

void CCompareDlg::OnToggleMatch() {
    if (!m_chkMatch.isEnabled())
        return;
    m_chkMatch.setChecked(!m_chkMatch.isChecked());
    OnMatch();
}

const zel::matching::MatchPlan* CCompareDlg::PlanToApply() const {
    const auto& plan = m_matching.plan();
    // Shifts and the end are frame counts: a plan made at another rate than
    // the output's would put them in the wrong place.
    return m_chkMatch.isChecked() && plan && plan->rateHz == m_nMixRateHz ? &*plan : nullptr;
}

zel::matching::SlotTreatment CCompareDlg::WantedTreatment(int nSlot) const {
    const zel::matching::MatchPlan* plan = PlanToApply();
    return plan ? zel::matching::TreatmentOf(*plan, nSlot) : zel::matching::SlotTreatment{};
}

uint64_t CCompareDlg::WantedEndFrame() const {
    const zel::matching::MatchPlan* plan = PlanToApply();
    return plan ? plan->commonFrames : 0;
}

bool CCompareDlg::MatchShiftsPending() const {
    for (int slot = 1; slot <= 3; ++slot) {
        if (!m_appliedShifts[slot - 1].sameShift(WantedTreatment(slot)))
            return true;
    }
    return m_nAppliedEndFrame != WantedEndFrame();
}

void CCompareDlg::ApplyTreatment(int nSlot, bool bShifts) {
    const zel::matching::SlotTreatment wanted = WantedTreatment(nSlot);
    const HSTREAM handle = SlotStream(nSlot);
    if (handle)
        BASS_ChannelSetTrim(handle, wanted.trim);
    if (handle && bShifts)
        BASS_ChannelSetAlignment(handle, wanted.shiftFrames, wanted.invert ? 1 : 0);
    if (bShifts)
        m_appliedShifts[nSlot - 1] = wanted;
}

void CCompareDlg::ApplyMatch(bool bShifts) {
    for (int slot = 1; slot <= 3; ++slot)
        ApplyTreatment(slot, bShifts);
    if (bShifts) {
        m_nAppliedEndFrame = WantedEndFrame();
        if (MasterStream())
            BASS_ChannelSetEndFrame(MasterStream(), m_nAppliedEndFrame);
    }
    ShowAudit();
}

void CCompareDlg::ShowAudit() {
    QStringList lines;
    const zel::matching::MatchPlan* plan = PlanToApply();
    // During the ABX test the audit would tell X apart: only the trial shows.
    const std::string abxStatus = AbxStatusText();
    if (!abxStatus.empty())
        lines.append(QString::fromStdString(abxStatus));
    else if (plan) {
        for (const std::string& line : plan->audit)
            lines.append(QString::fromStdString(line));
    }
    if (abxStatus.empty() && MatchShiftsPending()) {
        lines.append(m_chkMatch.isChecked() ? QStringLiteral("shifts and the end take effect at the next Stop")
                                            : QStringLiteral("shifts and the end stay until the next Stop"));
    }
    const int baseHeight = res::DuToPxY(res::kMainHeightDu);
    if (lines.isEmpty() || m_chkBlindTest.isChecked()) {
        m_auditText.hide();
        setFixedSize(width(), baseHeight);
        return;
    }
    m_auditText.setText(lines.join(QLatin1Char('\n')));
    const int left = res::DuToPxX(res::kOutputLineDu.x);
    const int textWidth = res::DuToPxX(res::kOutputLineDu.width);
    const int top = res::DuToPxY(kAuditTopDu);
    const int textHeight = m_auditText.heightForWidth(textWidth);
    m_auditText.setGeometry(left, top, textWidth, textHeight);
    m_auditText.show();
    setFixedSize(width(), std::max(baseHeight, top + textHeight + res::DuToPxY(kAuditBottomMarginDu)));
}
