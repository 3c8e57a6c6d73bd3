// CCompareDlg's matching: every loaded file is analysed on a thread of its
// own while its information line shows how far the analysis has got.
#include "app/CompareDlg.h"

#include <cmath>

std::shared_ptr<const zel::matching::SlotAnalysis> CCompareDlg::SlotAnalysisOf(int nSlot) const {
    return m_matching.analysis(nSlot);
}

void CCompareDlg::PostMatchUpdate() {
    if (m_bMatchUpdatePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bMatchUpdatePending = false;
            OnMatchUpdate();
        },
        Qt::QueuedConnection);
}

void CCompareDlg::OnMatchUpdate() {
    for (int slot = 1; slot <= 3; ++slot) {
        const std::string before = SlotLabel(slot).m_strInfoText;
        ShowRecordOnLabel(slot);
        if (SlotLabel(slot).m_strInfoText != before)
            SlotLabel(slot).repaint();
        Q_EMIT SlotAnalysisChanged(slot);
    }
}

std::string CCompareDlg::InfoWithProgress(int nSlot) {
    const std::string& info = SlotRecord(nSlot).m_strInfo;
    const zel::matching::MatchRunner::SlotState state = m_matching.state(nSlot);
    if (info.empty() || state.phase != zel::matching::MatchRunner::Phase::Analysing)
        return info;
    const int percent = static_cast<int>(std::floor(state.progress * 100.0));
    return info + " | analysing " + std::to_string(percent) + "%";
}
