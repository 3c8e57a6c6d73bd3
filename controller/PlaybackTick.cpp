// CCompareDlg's playback tick: the timer thread fires every 20 ms and hands one tick at
// a time to the window thread, where OnTick notices the end of playback and
// feeds the analyser, at most once per 1/80 s.
#include "app/CompareDlg.h"

#include "platform/PerformanceCounter.h"

#include <algorithm>

namespace {

constexpr uint32_t kTickPeriodMs = 20;
constexpr uint32_t kWantedResolutionMs = 5;
constexpr int64_t kTicksPerSecondAtMost = 80;

}  // namespace

int64_t CCompareDlg::CounterNow() const {
    return m_platform.pCounterNow ? m_platform.pCounterNow() : zel::platform::CounterNow();
}

int CCompareDlg::StartTimer() {
    m_bTickEnabled = 1;
    zel::platform::TimerCaps caps{};
    if (m_platform.pTimerCaps(&caps) != 0)
        return 0;
    const uint32_t resolution =
        std::min(std::max(caps.minPeriodMs, kWantedResolutionMs), caps.maxPeriodMs);
    m_nTimerResolution = resolution;
    zel::platform::MultimediaTimer::BeginPeriod(resolution);
    m_nTimerId = m_platform.bTimerThread
                     ? m_timer.SetEvent(kTickPeriodMs, resolution, &CCompareDlg::TimerProc,
                                        reinterpret_cast<uintptr_t>(this))
                     : 0;
    return 1;
}

// Once this returns the timer thread has ended; a tick still queued finds
// m_bTickEnabled clear and does nothing.
void CCompareDlg::StopTimer() {
    m_bTickEnabled = 0;
    m_timer.KillEvent(m_nTimerId);
    zel::platform::MultimediaTimer::EndPeriod(m_nTimerResolution);
}

// Runs on the timer thread. It touches no controller state: it queues one
// tick for the window thread unless one is still waiting there.
void CCompareDlg::TimerProc(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    CCompareDlg* dlg = g_pMainDlg;
    if (!dlg || !dlg->m_bTickEnabled || dlg->m_bTickPending.exchange(true))
        return;
    Q_EMIT dlg->TickWanted();
}

void CCompareDlg::OnTick() {
    m_liNow = CounterNow();
    const int64_t elapsed = m_liNow - m_liLastTick;
    const int64_t threshold = m_liFrequency / kTicksPerSecondAtMost;
    if (elapsed > threshold && m_bStarted) {
        if (BASS_ChannelIsActive(MasterStream())) {
            if (!m_bPaused && m_spectrum.m_bEnabled && m_chkSpectrum.isEnabled()) {
                BASS_ChannelGetData(m_hStream1, m_fft1, BASS_DATA_FFT512);
                BASS_ChannelGetData(m_hStream2, m_fft2, BASS_DATA_FFT512);
                BASS_ChannelGetData(m_hStream3, m_fft3, BASS_DATA_FFT512);
                m_spectrum.Draw();
            }
        } else if (!m_bPaused) {
            OnStop();
        }
    }
    ShowPlayhead();
    m_liLastTick = CounterNow();
}
