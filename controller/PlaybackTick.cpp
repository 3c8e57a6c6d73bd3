// CCompareDlg's playback tick: a timer of the window's event loop fires every 20 ms,
// and OnTick notices the end of playback and feeds the analyser, at most once
// per 1/80 s. The tick runs on the window thread, so it touches the
// controller's state as any command does, and no other thread wakes for it.
//
// Only running playback changes what the tick shows by itself: stopped or
// paused, the playhead stands and the analyser keeps its picture, and only a
// command can change them. So the timer rests while nothing plays, and the
// tick runs whenever the window's event loop is about to wait instead: what
// a command changed is shown before the window sleeps, the counter reading
// is fresh when a command takes it, and nothing wakes 50 times a second to
// find nothing to do.
#include "app/CompareDlg.h"

#include "platform/PerformanceCounter.h"

#include <QAbstractEventDispatcher>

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
    if (m_platform.bTickTimer) {
        m_tickTimer.setTimerType(Qt::PreciseTimer);
        m_tickTimer.setInterval(kTickPeriodMs);
        connect(&m_tickTimer, &QTimer::timeout, this, &CCompareDlg::OnTick);
        m_tickTimer.start();
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                this, &CCompareDlg::OnEventLoopIdle);
    }
    return 1;
}

// Once this returns no tick runs again.
void CCompareDlg::StopTimer() {
    m_bTickEnabled = 0;
    disconnect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
               this, &CCompareDlg::OnEventLoopIdle);
    m_tickTimer.stop();
    zel::platform::MultimediaTimer::EndPeriod(m_nTimerResolution);
}

void CCompareDlg::OnTick() {
    if (!m_bTickEnabled)
        return;
    m_liNow = CounterNow();
    const int64_t elapsed = m_liNow - m_liLastTick;
    const int64_t threshold = m_liFrequency / kTicksPerSecondAtMost;
    // The playhead first: the analyser's repaint is synchronous and paints
    // whatever of the timeline changed in the same pass.
    ShowPlayhead();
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
            ShowPlayhead();
        }
    }
    m_liLastTick = CounterNow();
    PaceTimer();
}

void CCompareDlg::PaceTimer() {
    if (!m_bTickEnabled || !m_platform.bTickTimer)
        return;
    const bool playing = m_bStarted && !m_bPaused;
    if (playing && !m_tickTimer.isActive())
        m_tickTimer.start();
    else if (!playing && m_tickTimer.isActive())
        m_tickTimer.stop();
}

// Commands run on the window thread between the event loop's waits, so a
// command that starts playback gets its first tick, and the timer, at once.
void CCompareDlg::OnEventLoopIdle() {
    if (!m_tickTimer.isActive())
        OnTick();
}
