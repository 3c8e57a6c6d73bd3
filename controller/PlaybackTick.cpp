// CCompareDlg's playback tick: the timer thread fires every 20 ms and hands one tick at
// a time to the window thread, where OnTick notices the end of playback and
// feeds the analyser, at most once per 1/80 s.
//
// Only running playback changes what the tick shows by itself: stopped or
// paused, the playhead stands and the analyser keeps its picture, and only a
// command can change them. So the timer rests while nothing plays, and the
// tick runs whenever the window's event loop is about to wait instead: what
// a command changed is shown before the window sleeps, the counter reading
// is fresh when a command takes it, and no thread wakes 50 times a second
// to find nothing to do.
#include "app/CompareDlg.h"

#include "platform/PerformanceCounter.h"

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <utility>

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
    if (m_platform.bTimerThread)
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                this, &CCompareDlg::OnEventLoopIdle);
    return 1;
}

// Once this returns the timer thread has ended; a tick still queued finds
// m_bTickEnabled clear and does nothing.
void CCompareDlg::StopTimer() {
    m_bTickEnabled = 0;
    disconnect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
               this, &CCompareDlg::OnEventLoopIdle);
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
    PaceTimer();
}

// A timer that could not be set at start-up stays unset: no tick ever runs.
// One that cannot be set again leaves the tick to the event loop.
void CCompareDlg::PaceTimer() {
    if (!m_bTickEnabled || (!m_nTimerId && !m_bTimerResting))
        return;
    const bool playing = m_bStarted && !m_bPaused;
    if (playing && m_bTimerResting) {
        m_nTimerId = m_timer.SetEvent(kTickPeriodMs, m_nTimerResolution, &CCompareDlg::TimerProc,
                                      reinterpret_cast<uintptr_t>(this));
        m_bTimerResting = m_nTimerId == 0;
    } else if (!playing && !m_bTimerResting) {
        m_timer.KillEvent(std::exchange(m_nTimerId, 0));
        m_bTimerResting = true;
    }
}

// Commands run on the window thread between the event loop's waits, so a
// command that starts playback gets its first tick, and the timer, at once.
void CCompareDlg::OnEventLoopIdle() {
    if (m_bTimerResting && m_bTickEnabled)
        OnTick();
}
