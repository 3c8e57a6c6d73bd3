// CCompareDlg's blind test: switching it on moves the loaded files among the slots by
// chance, hides their names and stops playback; switching it off reveals them.
#include "app/CompareDlg.h"

namespace {

// For each of the six orders of three files (lexicographic), the earlier
// slot whose file slots 1, 2, 3 hold afterwards.
constexpr int kShuffle[6][3] = {
    {1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1},
};

}  // namespace

void CCompareDlg::OnBlindTest() {
    if (m_chkBlindTest.isChecked()) {
        m_chkSpectrum.setEnabled(false);
        m_spectrum.Clear(1);
        m_spectrum.Draw();
        m_label1.m_bHiddenMark = m_label2.m_bHiddenMark = m_label3.m_bHiddenMark = 1;
        if (m_fileInfo3.GetType() != kTypeNone) {
            const int* order = kShuffle[static_cast<uint64_t>(m_liNow) % 6];
            m_fileInfoLoad = SlotRecord(order[0]);
            m_fileInfoSpare1 = SlotRecord(order[1]);
            m_fileInfoSpare2 = SlotRecord(order[2]);
            m_fileInfo1 = m_fileInfoLoad;
            m_fileInfo2 = m_fileInfoSpare1;
            m_fileInfo3 = m_fileInfoSpare2;
            m_matching.shuffle({order[0], order[1], order[2]});
            ShowRecordOnLabel(1);
            ShowRecordOnLabel(2);
            ShowRecordOnLabel(3);
        } else if (static_cast<uint64_t>(m_liNow) % 2 == 1) {
            m_fileInfoLoad = m_fileInfo1;
            m_fileInfo1 = m_fileInfo2;
            m_fileInfo2 = m_fileInfoLoad;
            m_matching.shuffle({2, 1, 3});
            ShowRecordOnLabel(1);
            ShowRecordOnLabel(2);
        }
        OnMatchUpdate();
        // OnStop stops and rebuilds only when playback was started.
        m_bStarted = 1;
        OnStop();
    } else {
        m_chkSpectrum.setEnabled(true);
        m_label1.m_bHiddenMark = m_label2.m_bHiddenMark = m_label3.m_bHiddenMark = 0;
        ShowAudit();
    }
    RepaintLabels();
}

void CCompareDlg::OnToggleBlindTest() {
    if (!m_chkBlindTest.isEnabled())
        return;
    m_chkBlindTest.setChecked(!m_chkBlindTest.isChecked());
    OnBlindTest();
}
