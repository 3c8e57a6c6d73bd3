// The main window of ZEL: three comparison slots with their streams, the
// analyser, the blind test and the playback tick. Its member functions are
// defined by concern: app/CompareDlg.cpp (start-up, routing, keys, About box,
// shutdown), controller/CompareController.cpp (loading, streams, play state,
// slot switching), controller/BlindTest.cpp and controller/PlaybackTick.cpp.
#pragma once

#include "abx/AbxSession.h"
#include "abx/DigestJob.h"
#include "analysis/AudioFileInfo.h"
#include "app/AbxSetupDlg.h"
#include "app/DeviceMenu.h"
#include "app/FileDrop.h"
#include "app/Settings.h"
#include "controls/AnalyserPanel.h"
#include "controls/SlotLabel.h"
#include "controls/Timeline.h"
#include "matching/SlotMatching.h"
#include "oggsource/OggPcmSource.h"
#include "platform/MultimediaTimer.h"
#include "playback/output.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// What the dialog runs on. The defaults are the desktop's; tests choose the
// no-sound device, a counter of their own and no tick timer, and then call
// OnTick by hand.
struct CompareDlgPlatform {
    int nOutputDevice = -1;  // BASS_Init device: -1 default output, 0 no-sound
    zel::platform::TimerCapsQuery pTimerCaps = &zel::platform::MultimediaTimer::QueryCaps;
    bool bTickTimer = true;  // false: StartTimer starts no tick timer
    int64_t (*pCounterFrequency)() = nullptr;  // counts per second; null: the monotonic clock
    int64_t (*pCounterNow)() = nullptr;        // null: the monotonic clock
    // Shows a start-up failure and ends the process (exit code 0). A
    // replacement that returns lets OnInitDialog return 0 instead.
    void (*pStartupFailure)(const char* message) = nullptr;
    uint32_t (*pOutputState)() = &BASS_GetOutputState;  // polled for the output line
    std::ostream* pMessages = nullptr;  // where output changes are reported; null: stderr
    zel::app::Settings* pSettings = nullptr;  // what is remembered between runs; null: nothing
    zel::app::OutputDeviceCalls outputDevices;  // behind the Output Device menu
    zel::abx::XDraw* pAbxDraw = nullptr;  // each ABX trial's X; null: the system's random source
    zel::abx::DigestFunction pAbxDigest = &zel::abx::DigestFile;  // hashes A and B before the test
};

class CCompareDlg : public QDialog {
    Q_OBJECT

public:
    explicit CCompareDlg(const CompareDlgPlatform& platform = {}, QWidget* parent = nullptr);
    ~CCompareDlg() override;
    CCompareDlg(const CCompareDlg&) = delete;
    CCompareDlg& operator=(const CCompareDlg&) = delete;

    // Start-up, routing and shutdown.
    // Runs once, before the window is first shown. Returns 1, or 0 after a
    // start-up failure that did not end the process.
    int OnInitDialog();
    // (nID & 0xFFF0) == 16 opens the About box; other commands do nothing here.
    void OnSysCommand(unsigned nID, intptr_t lParam);
    // Runs once when the dialog ends, however it ends.
    void OnDestroy();
    void OnToggleSpectrum();

    // The comparison controller.
    void OnBrowse1();
    void OnBrowse2();
    void OnBrowse3();
    // Opens the (non-modal) file dialog for the slot; a chosen path goes to
    // LoadFile, and a refused one to the problem box. While it is open the
    // main window keeps working.
    void BrowseForFile(int nSlot);
    // Loads the file at strPath into slot 1..3. An empty path stands for a
    // cancelled file dialog. Returns 1 when the file was loaded; a file that
    // the analysis or the decoder refuses is not, and *pWhy (when given)
    // says why.
    int LoadFile(int nSlot, const std::string& strPath, std::string* pWhy = nullptr);
    // Slots whose stream cannot be built are named in the problem box.
    void RebuildStreams();
    void OnPlay();
    void OnStop();
    void OnSelectSlot1();
    void OnSelectSlot2();
    void OnSelectSlot3();
    void CrossFade(HSTREAM hFrom, HSTREAM hTo);
    void OnSpectrumAnalyser();
    // (Re)opens the slot's Ogg Vorbis source and creates its user stream; 0
    // when the file cannot be opened or its format cannot be played.
    HSTREAM CreateOggStream(std::string strPath, int nSlot);

    // The blind test.
    void OnBlindTest();
    void OnToggleBlindTest();

    // The playback tick, on the window thread. The timer runs while playback
    // runs; otherwise it rests, and the tick runs each time the window's
    // event loop is about to wait.
    int StartTimer();
    void StopTimer();
    void OnTick();
    void PaceTimer();
    // The analyser's period while it draws; else until the timeline changes.
    int TickIntervalMs() const;
    // Whether a playing tick feeds the analyser: it is on and not shut off by a test.
    bool AnalyserDraws() const;
    void OnEventLoopIdle();

    // Shows the output line while the output is silent, and reports each
    // change to and from silence on the message stream.
    void OnPollOutput();

    // Seeking and the loop, on the timeline under the analyser. Frames are
    // content frames of the mix rate, the same in every slot.
    void SeekTo(uint64_t frame);
    void SeekBySeconds(int seconds);
    // Back to the loop start while the loop is on, else to the start.
    void OnSeekHome();
    void OnLoopStartHere();
    void OnLoopEndHere();
    // On needs a region; off keeps it.
    void OnToggleLoop();
    // A region from the timeline: set and switched on, or refused.
    void SetLoopRegion(uint64_t startFrame, uint64_t endFrame);
    void ClearLoop();
    // Gives the master stream the loop as it stands (after a rebuild too).
    void ApplyLoop();
    // The playhead and length of the master, each tick and after a seek.
    void ShowPlayhead();
    // Slot 1's overview, or its analysis's progress, on the timeline.
    void ShowTimelineOverview(int nSlot);

    // Matching. The finished analysis of the file slot nSlot (1..3) holds
    // now; null while it runs or for an empty slot.
    std::shared_ptr<const zel::matching::SlotAnalysis> SlotAnalysisOf(int nSlot) const;
    // Runs on an analysis thread: queues one OnMatchUpdate unless one waits.
    void PostMatchUpdate();
    // Shows the analyses' progress and applies a plan that has come.
    void OnMatchUpdate();
    void OnMatch();
    void OnToggleMatch();
    // Sets every stream's trim as matching wants it now (none with Match
    // off); with bShifts also its alignment and the group's end, which only
    // a stopped group takes.
    void ApplyMatch(bool bShifts);
    // ApplyMatch's work for one slot's stream.
    void ApplyTreatment(int nSlot, bool bShifts);

    // The ABX test: rows 1 and 2 play A and B, row 3 plays X, a third stream
    // of A's or B's file treated exactly as that file's own.
    void OnAbx();
    void OnToggleAbx();
    // Opens the set-up dialog; refused while an analysis runs, since the
    // test plays matched.
    void OpenAbxSetup();
    // Hashes A and B on a thread of their own; the test begins once both
    // digests are in, while the window shows that it is being prepared.
    void StartAbx(const zel::app::AbxChoice& choice);
    void OnAbxAnswer(zel::abx::AbxSide side);
    // Asks "Stop the test?"; only Y ends it.
    void AskStopAbx();

Q_SIGNALS:
    // Slot nSlot's analysis made progress or ended, or the slot now holds
    // another file (a load, the blind test's shuffle). Emitted on the window
    // thread.
    void SlotAnalysisChanged(int nSlot);
    // Emitted on an analysis thread; it reaches OnMatchUpdate through a
    // queued connection made on the window thread, so that thread hands over
    // nothing of its own.
    void MatchUpdateWanted();
    // Emitted on the thread that hashes A and B once both digests are in;
    // it reaches OnAbxDigests the same way.
    void AbxDigestsDone();

public:

    // Controller state; every member is written on the window thread only.
    HSTREAM m_hStream1 = 0;  // while it exists, slot 1's stream is the master of the links
    HSTREAM m_hStream2 = 0;
    HSTREAM m_hStream3 = 0;
    CAudioFileInfo m_fileInfo1;
    CAudioFileInfo m_fileInfo2;
    CAudioFileInfo m_fileInfo3;
    CAudioFileInfo m_fileInfoLoad;  // a chosen file is probed here first
    CAudioFileInfo m_fileInfoSpare1;
    CAudioFileInfo m_fileInfoSpare2;
    int m_bStarted = 0;
    int m_bPaused = 0;
    int m_bTickEnabled = 0;
    int m_nActiveSlot = 1;
    float m_fft1[zel::kSpectrumBins] = {};
    float m_fft2[zel::kSpectrumBins] = {};
    float m_fft3[zel::kSpectrumBins] = {};
    COggPcmSource m_oggSource1;
    COggPcmSource m_oggSource2;
    COggPcmSource m_oggSource3;
    int64_t m_liNow = 0;        // counter reading at the start of the latest tick
    int64_t m_liLastTick = 0;   // counter reading at the end of the previous tick
    int64_t m_liFrequency = 0;  // counts per second
    uint32_t m_nTimerResolution = 0;  // ms
    QTimer m_tickTimer;  // runs while playback runs

    QIcon m_hIcon;
    CSlotLabel m_label1;
    CSlotLabel m_label2;
    CSlotLabel m_label3;
    QPushButton m_btnBrowse1;
    QPushButton m_btnBrowse2;
    QPushButton m_btnBrowse3;
    QPushButton m_btnPlay;
    QPushButton m_btnStop;
    CSpectrumView m_spectrum;
    QCheckBox m_chkSpectrum;
    QCheckBox m_chkBlindTest;
    QCheckBox m_chkMatch;
    QMenu m_sysMenu;  // the window menu's items, offered as the context menu
    std::optional<zel::app::DeviceMenu> m_deviceMenu;  // in m_sysMenu from OnInitDialog on
    QShortcut m_keyF1;
    QShortcut m_keyF2;
    QShortcut m_keyF3;
    QShortcut m_keyF5;
    QShortcut m_keyF6;
    QShortcut m_keyF7;
    QShortcut m_keyF11;
    QShortcut m_keyF12;
    zel::controls::Timeline m_timeline{this};
    // The timeline's keys win over focus navigation: a shortcut is tried
    // before the focused button sees the key.
    QShortcut m_keySeekBack{QKeySequence(Qt::Key_Left), this};
    QShortcut m_keySeekAhead{QKeySequence(Qt::Key_Right), this};
    QShortcut m_keySeekFarBack{QKeySequence(Qt::SHIFT | Qt::Key_Left), this};
    QShortcut m_keySeekFarAhead{QKeySequence(Qt::SHIFT | Qt::Key_Right), this};
    QShortcut m_keySeekHome{QKeySequence(Qt::Key_Home), this};
    QShortcut m_keyLoopStart{QKeySequence(Qt::Key_BracketLeft), this};
    QShortcut m_keyLoopEnd{QKeySequence(Qt::Key_BracketRight), this};
    QShortcut m_keyLoop{QKeySequence(Qt::Key_L), this};
    std::optional<uint64_t> m_nLoopStartFrame;  // set by [ or a drag
    std::optional<uint64_t> m_nLoopEndFrame;    // set by ] or a drag
    bool m_bLoopOn = false;
    std::shared_ptr<const zel::matching::SlotAnalysis> m_timelineAnalysis;  // drawn now
    QLabel m_outputLine;  // under the slots: says when nothing is heard
    QTimer m_outputPoll;
    uint32_t m_nOutputState = BASS_OUTPUT_NONE;  // as last polled
    // Non-modal: names refused files and slots that cannot play.
    QMessageBox m_problemBox;
    // Created at the first Browse, then kept so that it remembers its folder.
    std::optional<QFileDialog> m_fileDialog;
    int m_nBrowseSlot = 0;  // the slot the open file dialog chooses for
    zel::app::FileDrop m_fileDrop;
    // With it on, the output runs at the loaded files' rate when they share
    // one; the rate changes only while no stream exists.
    bool m_bFollowFileRate = true;
    uint32_t m_nMixRateHz = 0;  // the output's rate since the last BASS_Init
    // Set by an analysis thread that has queued a matching update, cleared
    // when the window thread takes it.
    std::atomic<bool> m_bMatchUpdatePending{false};
    zel::matching::SlotMatching m_matching;
    // The shifts the streams were last given (ApplyTreatment with bShifts).
    std::array<zel::matching::SlotTreatment, 3> m_appliedShifts{};
    uint64_t m_nAppliedEndFrame = 0;
    QLabel m_auditText;  // under the output line: what matching did, and what is left
    QCheckBox m_chkAbx;
    QPushButton m_btnXIsA;  // in place of row 1's Browse during the test
    QPushButton m_btnXIsB;  // in place of row 2's Browse
    QShortcut m_keyF9{QKeySequence(Qt::Key_F9), this};
    QShortcut m_keyXIsA{QKeySequence(Qt::Key_A), this};
    QShortcut m_keyXIsB{QKeySequence(Qt::Key_B), this};
    QShortcut m_keyAbxEscape{QKeySequence(Qt::Key_Escape), this};  // only during the test
    zel::app::AbxSetupDlg m_abxSetupDlg{this};
    QMessageBox m_abxStopBox;
    QMessageBox m_abxResultBox;
    // Lets the ramp of the X stream that a trial retires finish before it goes.
    QTimer m_abxSwapTimer;
    zel::abx::SystemXDraw m_abxSystemDraw;
    zel::abx::SteadyTrialClock m_abxClock;
    std::unique_ptr<zel::abx::AbxSession> m_abxSession;  // while the test runs
    // What the test changed, put back when it ends.
    struct AbxSaved {
        std::array<CAudioFileInfo, 3> records;
        std::array<int, 3> fileOrder{};
        bool match = true;
    } m_abxSaved;
    int m_nAbxSlotA = 1;  // the slots, before the test, whose files are A and B
    int m_nAbxSlotB = 2;
    zel::app::AbxChoice m_abxChoice;  // the set-up's, while A and B are hashed
    std::unique_ptr<zel::abx::DigestJob> m_abxDigests;  // from the set-up until the test begins

protected:
    void setVisible(bool visible) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void FitCheckBoxes();
    void ConnectCommands();
    void SelectSlot(int nSlot);
    void RepaintLabels();
    void ShowProblem(const std::string& text);
    // A line on the message stream (standard error unless the platform says).
    void ReportMessage(const std::string& text);
    // Places the timeline under the analyser and connects it and its keys.
    void CreateTimeline();
    // The region the loop points make now, when they make one.
    std::optional<zel::controls::LoopRegion> LoopRegionNow() const;
    // Re-opens the output at the rate the loaded files call for; only while
    // no stream exists.
    void ApplyMixRate();
    void OnFollowFileRate(bool on);
    std::array<QRect, 3> DropRows() const;
    // Places the Match box and the audit; the dialog's other controls are there.
    void CreateMatchControls();
    // The plan Match applies now: none while Match is off or the analyses
    // run, or when it was made at another rate than the output's.
    const zel::matching::MatchPlan* PlanToApply() const;
    zel::matching::SlotTreatment WantedTreatment(int nSlot) const;
    uint64_t WantedEndFrame() const;
    bool MatchShiftsPending() const;
    // The audit under the slots, while there is one and the blind test is
    // off; the window grows to fit it.
    void ShowAudit();
    // The stream for the slot's record (0 for none or a failure); closes an
    // Ogg Vorbis source the slot no longer needs.
    HSTREAM CreateSlotStream(int nSlot);
    // Why the probed record's file cannot be played, or "" when it can.
    std::string WhyUnplayable(const CAudioFileInfo& record);
    // The slot record's name and information line become its label's texts.
    void ShowRecordOnLabel(int nSlot);
    // The slot record's information line, with the analysis's progress
    // while it runs.
    std::string InfoWithProgress(int nSlot);
    int64_t CounterNow() const;
    void CreateAbxControls();
    void EnableAbx();
    // Shows the test's controls in place of the comparison's, or back.
    void ShowAbxControls(bool bTest);
    void ShowAbxLabel(int nSlot);
    // Slot 3 takes the file of the current X, matched as that file.
    void PlaceX();
    // Builds X's new stream at the group's frame, linked and heard as the
    // old one was.
    void SwapXStream();
    void FinishAbx();
    // The digests of A and B are in: the test begins, or a file that could
    // not be read is named.
    void OnAbxDigests();
    void BeginAbx(const std::vector<zel::abx::FileDigest>& digests);
    // Drops the hashing of A and B and the test that was to follow; nothing
    // is logged, since no trial began.
    void CancelAbxPreparation();
    void ShowAbxPreparing(bool bPreparing);
    // In the audit's place while the test is prepared or runs; "" otherwise.
    std::string AbxStatusText() const;

    CAudioFileInfo& SlotRecord(int nSlot);
    CSlotLabel& SlotLabel(int nSlot);
    HSTREAM& SlotStream(int nSlot);
    COggPcmSource& SlotOggSource(int nSlot);
    // The stream the others are linked to and started, stopped and judged by:
    // slot 1's, else the first slot's that has one.
    HSTREAM MasterStream() const;

    const CompareDlgPlatform m_platform;
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
};

