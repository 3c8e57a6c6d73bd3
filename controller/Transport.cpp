// CCompareDlg's seeking and loop: the timeline under the analyser and its
// keys. The output library moves every linked stream to the same content
// frame and ramps around each jump; the window thread only asks, never
// waits for the decoder.
#include "app/CompareDlg.h"

#include "app/DialogUnits.h"

#include <algorithm>

namespace {

constexpr int kStepSeconds = 2;
constexpr int kFarStepSeconds = 10;

}  // namespace

void CCompareDlg::CreateTimeline() {
    // As wide as the analyser above it.
    QRect strip = DialogRectToPixels(res::kTimelineDu);
    strip.setWidth(m_spectrum.width());
    m_timeline.setGeometry(strip);
    connect(&m_timeline, &zel::controls::Timeline::seekRequested, this, &CCompareDlg::SeekTo);
    connect(&m_timeline, &zel::controls::Timeline::loopSelected, this,
            &CCompareDlg::SetLoopRegion);
    connect(&m_timeline, &zel::controls::Timeline::loopCleared, this, &CCompareDlg::ClearLoop);
    connect(&m_keySeekBack, &QShortcut::activated, this, [this] { SeekBySeconds(-kStepSeconds); });
    connect(&m_keySeekAhead, &QShortcut::activated, this, [this] { SeekBySeconds(kStepSeconds); });
    connect(&m_keySeekFarBack, &QShortcut::activated, this,
            [this] { SeekBySeconds(-kFarStepSeconds); });
    connect(&m_keySeekFarAhead, &QShortcut::activated, this,
            [this] { SeekBySeconds(kFarStepSeconds); });
    connect(&m_keySeekHome, &QShortcut::activated, this, &CCompareDlg::OnSeekHome);
    connect(&m_keyLoopStart, &QShortcut::activated, this, &CCompareDlg::OnLoopStartHere);
    connect(&m_keyLoopEnd, &QShortcut::activated, this, &CCompareDlg::OnLoopEndHere);
    connect(&m_keyLoop, &QShortcut::activated, this, &CCompareDlg::OnToggleLoop);
    connect(this, &CCompareDlg::SlotAnalysisChanged, this, &CCompareDlg::ShowTimelineOverview);
    // A waveform can tell which file is which.
    connect(&m_chkBlindTest, &QCheckBox::toggled, &m_timeline,
            &zel::controls::Timeline::setWaveformHidden);
    ShowPlayhead();
}

void CCompareDlg::SeekTo(uint64_t frame) {
    const HSTREAM master = MasterStream();
    if (!master)
        return;
    ShowPlayhead();
    const uint64_t target = std::min(frame, m_timeline.lengthFrames());
    if (BASS_ChannelSeekFrame(master, target))
        m_timeline.setPosition(target);
}

// Steps from where the playhead was last put, so that a held key adds up
// even before the device has played from the previous step.
void CCompareDlg::SeekBySeconds(int seconds) {
    SeekTo(zel::controls::SteppedFrame(m_timeline.position(),
                                       static_cast<int64_t>(seconds) * m_nMixRateHz,
                                       m_timeline.lengthFrames()));
}

void CCompareDlg::OnSeekHome() {
    const std::optional<zel::controls::LoopRegion> region = LoopRegionNow();
    SeekTo(m_bLoopOn && region ? region->start : 0);
}

void CCompareDlg::OnLoopStartHere() {
    m_nLoopStartFrame = m_timeline.position();
    ApplyLoop();
}

void CCompareDlg::OnLoopEndHere() {
    m_nLoopEndFrame = m_timeline.position();
    ApplyLoop();
}

void CCompareDlg::OnToggleLoop() {
    m_bLoopOn = !m_bLoopOn && LoopRegionNow().has_value();
    ApplyLoop();
}

void CCompareDlg::SetLoopRegion(uint64_t startFrame, uint64_t endFrame) {
    if (!zel::controls::CheckedRegion(startFrame, endFrame, m_nMixRateHz))
        return;
    m_nLoopStartFrame = startFrame;
    m_nLoopEndFrame = endFrame;
    m_bLoopOn = true;
    ApplyLoop();
}

void CCompareDlg::ClearLoop() {
    m_nLoopStartFrame.reset();
    m_nLoopEndFrame.reset();
    m_bLoopOn = false;
    ApplyLoop();
}

std::optional<zel::controls::LoopRegion> CCompareDlg::LoopRegionNow() const {
    if (!m_nLoopStartFrame || !m_nLoopEndFrame || *m_nLoopEndFrame > m_timeline.lengthFrames())
        return std::nullopt;
    return zel::controls::CheckedRegion(*m_nLoopStartFrame, *m_nLoopEndFrame, m_nMixRateHz);
}

// A region that the points no longer make, or that the library refuses,
// leaves the loop off.
void CCompareDlg::ApplyLoop() {
    const std::optional<zel::controls::LoopRegion> region = LoopRegionNow();
    m_bLoopOn = m_bLoopOn && region;
    if (const HSTREAM master = MasterStream()) {
        if (m_bLoopOn)
            m_bLoopOn = BASS_ChannelSetLoop(master, region->start, region->end) != 0;
        if (!m_bLoopOn)
            BASS_ChannelSetLoop(master, 0, 0);
    }
    m_timeline.setLoop(region, m_bLoopOn);
}

void CCompareDlg::ShowPlayhead() {
    const HSTREAM master = MasterStream();
    m_timeline.setLength(master ? BASS_ChannelGetLengthFrames(master) : 0, m_nMixRateHz);
    m_timeline.setPosition(master ? BASS_ChannelGetFrame(master) : 0);
}

void CCompareDlg::ShowTimelineOverview(int nSlot) {
    if (nSlot != 1)
        return;
    std::shared_ptr<const zel::matching::SlotAnalysis> analysis = SlotAnalysisOf(1);
    if (analysis != m_timelineAnalysis) {
        m_timelineAnalysis = analysis;
        // The overview lives as long as the analysis it belongs to.
        m_timeline.setOverview(
            analysis ? std::shared_ptr<const zel::controls::Timeline::Overview>(
                           analysis, &analysis->overview)
                     : nullptr,
            zel::matching::WaveformOverview::kFramesPerColumn, analysis ? analysis->frames : 0);
    }
    m_timeline.setProgress(m_matching.state(1).progress);
}
