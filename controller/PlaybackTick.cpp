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
//
// While the analyser does not draw, a tick can change nothing but the
// timeline, and playback moves that on a schedule known in advance: the
// next tenth of the readout, the playhead's next column, the loop's wrap or
// the end. The timer then waits until the first of these instead of the
// 20 ms period, bounded so that anything else (a stall, a stream ended
// early) is still noticed within 100 ms.
#include "app/CompareDlg.h"

#include "platform/PerformanceCounter.h"

#include <QAbstractEventDispatcher>

#include <algorithm>

namespace {

constexpr int kTickPeriodMs = 20;
constexpr uint32_t kWantedResolutionMs = 5;
constexpr int64_t kTicksPerSecondAtMost = 80;
constexpr uint64_t kTimelineOnlyTickMostMs = 100;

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
            if (!m_bPaused && AnalyserDraws()) {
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
    if (!m_bStarted || m_bPaused) {
        m_tickTimer.stop();
        return;
    }
    const int interval = TickIntervalMs();
    // The analyser's period is left running, so that its ticks do not drift.
    if (!m_tickTimer.isActive() || interval != kTickPeriodMs || m_tickTimer.interval() != interval)
        m_tickTimer.start(interval);
}

bool CCompareDlg::AnalyserDraws() const { return m_spectrum.m_bEnabled && m_chkSpectrum.isEnabled(); }

int CCompareDlg::TickIntervalMs() const {
    if (AnalyserDraws() || m_nMixRateHz == 0)
        return kTickPeriodMs;
    const uint64_t ms = (m_timeline.framesUntilChange() * 1000 + m_nMixRateHz - 1) / m_nMixRateHz;
    return static_cast<int>(
        std::clamp<uint64_t>(ms, uint64_t{kTickPeriodMs}, kTimelineOnlyTickMostMs));
}

// Commands run on the window thread between the event loop's waits, so a
// command that starts playback gets its first tick, and the timer, at once.
void CCompareDlg::OnEventLoopIdle() {
    if (!m_tickTimer.isActive())
        OnTick();
}
