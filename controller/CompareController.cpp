// CCompareDlg's comparison logic: loading files into slots, one stream per loaded
// slot linked to the master stream (slot 1's, while it has one), Play/Pause/
// Stop, and switching the audible slot by moving the volume between streams.
// Everything here runs on the window thread.
#include "app/CompareDlg.h"

#include "app/FileProblem.h"

#include <QCompleter>
#include <QFile>

#include <memory>

namespace {

constexpr int kFadeSteps = 100;  // volume steps of a slot switch

// The file name without its folder, as the file dialog's title buffer gives it.
std::string FileTitle(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetVolume(HSTREAM handle, int volume) { BASS_ChannelSetAttributes(handle, -1, volume, -1); }

// The flags of the user stream that plays the opened source's PCM, or none
// when the output library cannot play its rate or channel count.
std::optional<uint32_t> OggStreamFlags(const COggPcmSource& source) {
    if (!IsPlayableOggRate(source.m_nRate))
        return std::nullopt;
    if (source.m_nChannels == 1)
        return BASS_SAMPLE_MONO;
    if (source.m_nChannels == 2)
        return 0;
    return std::nullopt;
}

}  // namespace

CAudioFileInfo& CCompareDlg::SlotRecord(int nSlot) {
    return nSlot == 1 ? m_fileInfo1 : nSlot == 2 ? m_fileInfo2 : m_fileInfo3;
}

CSlotLabel& CCompareDlg::SlotLabel(int nSlot) {
    return nSlot == 1 ? m_label1 : nSlot == 2 ? m_label2 : m_label3;
}

HSTREAM& CCompareDlg::SlotStream(int nSlot) {
    return nSlot == 1 ? m_hStream1 : nSlot == 2 ? m_hStream2 : m_hStream3;
}

COggPcmSource& CCompareDlg::SlotOggSource(int nSlot) {
    return nSlot == 1 ? m_oggSource1 : nSlot == 2 ? m_oggSource2 : m_oggSource3;
}

HSTREAM CCompareDlg::MasterStream() const {
    return m_hStream1 ? m_hStream1 : m_hStream2 ? m_hStream2 : m_hStream3;
}

void CCompareDlg::ShowRecordOnLabel(int nSlot) {
    if (m_abxSession) {
        ShowAbxLabel(nSlot);
        return;
    }
    SlotLabel(nSlot).m_strNameText = SlotRecord(nSlot).m_strName;
    SlotLabel(nSlot).m_strInfoText = InfoWithProgress(nSlot);
}

void CCompareDlg::OnBrowse1() { BrowseForFile(1); }
void CCompareDlg::OnBrowse2() { BrowseForFile(2); }
void CCompareDlg::OnBrowse3() { BrowseForFile(3); }

void CCompareDlg::BrowseForFile(int nSlot) {
    if (!m_fileDialog) {
        m_fileDialog.emplace(this, QStringLiteral("Choose File"));
        QFileDialog& dlg = *m_fileDialog;
        if (m_platform.pSettings && !m_platform.pSettings->lastFolder().isEmpty())
            dlg.setDirectory(m_platform.pSettings->lastFolder());
        dlg.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setWindowModality(Qt::NonModal);
        // Shown are the texts before the last parentheses. The patterns match
        // names without regard to case, as the dialog sets no QDir::CaseSensitive.
        dlg.setNameFilters({
            QStringLiteral("All supported music files (*.mp2 *.mp3 *.ogg *.wav *.flac *.opus *.m4a "
                           "*.mp4 *.wv)"),
            QStringLiteral("MPEG Audio files (*.mp2;*.mp3) (*.mp2 *.mp3)"),
            QStringLiteral("Ogg Vorbis files (*.ogg) (*.ogg)"),
            QStringLiteral("Windows PCM/ACM files (*.wav) (*.wav)"),
            QStringLiteral("FLAC, Opus, AAC, ALAC, WavPack files (*.flac;*.opus;*.m4a;*.mp4;*.wv) "
                           "(*.flac *.opus *.m4a *.mp4 *.wv)"),
            QStringLiteral("All files (*.*) (*)"),
        });
        // A Return typed while the file-name completer's popup offers a name
        // can leave that popup open over the main window, where it takes the
        // keys meant for the comparison; inline completion has no popup.
        for (QCompleter* completer : dlg.findChildren<QCompleter*>())
            completer->setCompletionMode(QCompleter::InlineCompletion);
        // Loading starts once the file dialog has closed, as it would after a
        // blocking file dialog returned.
        connect(&dlg, &QFileDialog::accepted, this, [this] {
            const QStringList chosen = m_fileDialog->selectedFiles();
            if (chosen.isEmpty())
                return;
            const std::string path = QFile::encodeName(chosen.front()).toStdString();
            if (m_platform.pSettings)
                m_platform.pSettings->setLastFolder(m_fileDialog->directory().absolutePath());
            std::string why;
            if (!LoadFile(m_nBrowseSlot, path, &why))
                ShowProblem(zel::app::RefusedFileMessage(path, why));
        });
    }
    // A second Browse while the dialog is open chooses for the later slot.
    m_nBrowseSlot = nSlot;
    m_fileDialog->show();
    m_fileDialog->raise();
    m_fileDialog->activateWindow();
}

int CCompareDlg::LoadFile(int nSlot, const std::string& strPath, std::string* pWhy) {
    if (strPath.empty())
        return 0;
    if (m_abxSession) {
        if (pWhy)
            *pWhy = zel::app::kAbxRunning;
        return 0;
    }
    int result = 0;
    m_fileInfoLoad.Reset();
    m_fileInfoLoad.m_strPath = strPath;
    m_fileInfoLoad.Probe();
    const std::string why = m_fileInfoLoad.GetType() == kTypeNone
                                ? zel::app::WhyNotAudio(strPath)
                                : WhyUnplayable(m_fileInfoLoad);
    if (pWhy)
        *pWhy = why;
    if (why.empty()) {
        result = 1;
        CancelAbxPreparation();
        if (m_bStarted)
            OnStop();
        if (nSlot >= 1 && nSlot <= 3) {
            CAudioFileInfo& record = SlotRecord(nSlot);
            record = m_fileInfoLoad;
            record.m_strName = FileTitle(strPath);
            m_matching.load(nSlot, record);
            ShowRecordOnLabel(nSlot);
            if (nSlot == 1) {
                if (!m_btnBrowse2.isEnabled())
                    m_btnBrowse2.setEnabled(true);
                if (!m_btnPlay.isEnabled()) {
                    m_btnPlay.setEnabled(true);
                    m_btnStop.setEnabled(true);
                }
            } else if (nSlot == 2) {
                if (!m_btnBrowse3.isEnabled())
                    m_btnBrowse3.setEnabled(true);
                if (!m_chkBlindTest.isEnabled())
                    m_chkBlindTest.setEnabled(true);
            }
        }
        RebuildStreams();
        EnableAbx();
    }
    // The labels paint opaquely, so repainting the dialog leaves them out.
    repaint();
    RepaintLabels();
    return result;
}

// A file that the decoders take at load time but that fails here has
// changed on disk since; its slot stays loaded with no stream, and the
// others are linked to the first slot that has one.
void CCompareDlg::RebuildStreams() {
    const HSTREAM oldMaster = MasterStream();
    for (int slot = 3; slot >= 1; --slot) {
        if (SlotStream(slot) && SlotStream(slot) != oldMaster)
            BASS_ChannelRemoveLink(oldMaster, SlotStream(slot));
    }
    for (int slot = 1; slot <= 3; ++slot) {
        HSTREAM& handle = SlotStream(slot);
        if (handle) {
            BASS_StreamFree(handle);
            handle = 0;
        }
    }
    ApplyMixRate();
    std::string problems;
    for (int slot = 1; slot <= 3; ++slot) {
        SlotStream(slot) = CreateSlotStream(slot);
        const std::string& path = SlotRecord(slot).m_strPath;
        if (SlotRecord(slot).GetType() != kTypeNone && !SlotStream(slot))
            problems += zel::app::UnplayableSlotMessage(slot, path,
                                                               zel::app::WhyChanged(path));
    }
    const HSTREAM master = MasterStream();
    for (int slot = 1; slot <= 3; ++slot) {
        if (SlotStream(slot) && SlotStream(slot) != master)
            BASS_ChannelSetLink(master, SlotStream(slot));
    }
    ApplyMatch(true);
    ApplyLoop();
    if (!problems.empty())
        ShowProblem(problems);
}

HSTREAM CCompareDlg::CreateSlotStream(int nSlot) {
    const CAudioFileInfo& record = SlotRecord(nSlot);
    // A source whose slot now holds another file lets go of the old one.
    if (record.GetType() != kTypeOgg && SlotOggSource(nSlot).m_bOpen)
        SlotOggSource(nSlot).Close();
    switch (record.GetType()) {
    case kTypeMpeg:
    case kTypeWave:
    case kTypeFfmpeg:
        return BASS_StreamCreateFile(0, record.m_strPath.c_str(), 0, 0, 0);
    case kTypeOgg:
        return CreateOggStream(record.m_strPath, nSlot);
    default:
        return 0;
    }
}

std::string CCompareDlg::WhyUnplayable(const CAudioFileInfo& record) {
    if (record.GetType() == kTypeOgg) {
        const auto source = std::make_unique<COggPcmSource>();
        if (!source->Open(record.m_strPath.c_str()))
            return zel::app::WhyUndecodable(record.m_strPath);
        const bool playable = OggStreamFlags(*source).has_value();
        source->Close();
        return playable ? std::string() : zel::app::kUnplayableOggFormat;
    }
    const HSTREAM trial = BASS_StreamCreateFile(0, record.m_strPath.c_str(), 0, 0, 0);
    if (!trial)
        return zel::app::WhyUndecodable(record.m_strPath);
    BASS_StreamFree(trial);
    return std::string();
}

void CCompareDlg::OnPlay() {
    if (!m_bStarted) {
        for (int slot = 1; slot <= 3; ++slot)
            SetVolume(SlotStream(slot), slot == m_nActiveSlot ? 100 : 0);
        BASS_StreamPlay(MasterStream(), 1, 0);
        m_bStarted = 1;
        m_bPaused = 0;
        m_btnPlay.setText(QStringLiteral("Pause"));
    } else if (m_bPaused) {
        BASS_Start();
        m_bPaused = 0;
        m_btnPlay.setText(QStringLiteral("Pause"));
    } else {
        BASS_Pause();
        m_bPaused = 1;
        m_btnPlay.setText(QStringLiteral("Play"));
    }
}

void CCompareDlg::OnStop() {
    if (m_bStarted) {
        BASS_ChannelStop(MasterStream());
        m_bStarted = 0;
        if (m_bPaused)
            BASS_Start();
        else
            m_btnPlay.setText(QStringLiteral("Play"));
        m_bPaused = 0;
        RebuildStreams();
    }
    m_spectrum.Clear(1);
    m_spectrum.Draw();
}

void CCompareDlg::OnSelectSlot1() { SelectSlot(1); }
void CCompareDlg::OnSelectSlot2() { SelectSlot(2); }
void CCompareDlg::OnSelectSlot3() { SelectSlot(3); }

void CCompareDlg::SelectSlot(int nSlot) {
    if (nSlot == m_nActiveSlot || SlotRecord(nSlot).GetType() == kTypeNone)
        return;
    for (int slot = 1; slot <= 3; ++slot)
        SlotLabel(slot).m_bActiveMark = slot == nSlot;
    CrossFade(SlotStream(m_nActiveSlot), SlotStream(nSlot));
    m_nActiveSlot = nSlot;
    RepaintLabels();
}

void CCompareDlg::RepaintLabels() {
    m_label1.repaint();
    m_label2.repaint();
    m_label3.repaint();
}

// No waits between the steps: the switch is complete when this returns.
void CCompareDlg::CrossFade(HSTREAM hFrom, HSTREAM hTo) {
    for (int i = 1; i <= kFadeSteps; ++i) {
        SetVolume(hFrom, kFadeSteps - i);
        SetVolume(hTo, i);
    }
}

void CCompareDlg::OnSpectrumAnalyser() {
    if (m_chkSpectrum.isChecked()) {
        m_spectrum.m_bEnabled = 1;
        PaceTimer();
        return;
    }
    m_spectrum.m_bEnabled = 0;
    m_spectrum.Clear(1);
    m_spectrum.Draw();
}

HSTREAM CCompareDlg::CreateOggStream(std::string strPath, int nSlot) {
    COggPcmSource& source = SlotOggSource(nSlot);
    STREAMPROC* proc =
        nSlot == 1 ? &OggStreamProc1 : nSlot == 2 ? &OggStreamProc2 : &OggStreamProc3;
    if (source.m_bOpen)
        source.Close();
    if (!source.Open(strPath.c_str()))
        return 0;
    const std::optional<uint32_t> flags = OggStreamFlags(source);
    if (!flags) {
        source.Close();
        return 0;
    }
    const HSTREAM stream = BASS_StreamCreate(source.m_nRate, *flags, proc, 0);
    if (stream)
        BASS_StreamSetSeekProc(stream, nSlot == 1 ? &OggSeekProc1 : nSlot == 2 ? &OggSeekProc2 : &OggSeekProc3);
    return stream;
}
