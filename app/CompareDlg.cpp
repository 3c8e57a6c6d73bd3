// The main window's shell: its controls and keys, start-up, the routing of
// commands, the About box and the shutdown order.
#include "app/CompareDlg.h"

#include "app/AboutDlg.h"
#include "app/DialogUnits.h"
#include "app/MixRate.h"
#include "app/OutputNotice.h"
#include "platform/PerformanceCounter.h"
#include "res/Resource.h"
#include "res/zel.xpm"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>


namespace {

// The mix runs at this rate, and matching measures at it.
constexpr uint32_t kMixRateHz = 44100;
constexpr int kSpectrumWidthPx = 506;
constexpr int kSpectrumHeightPx = 162;
// Often enough that the line follows the output within a blink; the query
// is cheap. The playback tick cannot do this: it works only while playing.
constexpr int kOutputPollMs = 250;

void ShowStartupFailure(const char* message) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ZEL"), QString::fromUtf8(message),
                    QMessageBox::Ok);
    box.exec();
    BASS_Free();
    std::exit(0);
}

}  // namespace

CCompareDlg::CCompareDlg(const CompareDlgPlatform& platform, QWidget* parent)
    : QDialog(parent),
      m_hIcon(QPixmap(zel_xpm)),
      m_label1(res::IDC_LABEL1, this),
      m_label2(res::IDC_LABEL2, this),
      m_label3(res::IDC_LABEL3, this),
      m_spectrum(this),
      m_keyF1(QKeySequence(Qt::Key_F1), this),
      m_keyF2(QKeySequence(Qt::Key_F2), this),
      m_keyF3(QKeySequence(Qt::Key_F3), this),
      m_keyF5(QKeySequence(Qt::Key_F5), this),
      m_keyF6(QKeySequence(Qt::Key_F6), this),
      m_keyF7(QKeySequence(Qt::Key_F7), this),
      m_keyF11(QKeySequence(Qt::Key_F11), this),
      m_keyF12(QKeySequence(Qt::Key_F12), this),
      m_problemBox(this),
      m_fileDrop(
          *this, [this] { return DropRows(); },
          [this](int slot, const std::string& path, std::string* why) {
              return LoadFile(slot, path, why) != 0;
          },
          [this](const std::string& text) { ShowProblem(text); }),
      m_matching(kMixRateHz, [this] { PostMatchUpdate(); }),
      m_platform(platform) {
    CreateControls();
    ConnectCommands();
}

CCompareDlg::~CCompareDlg() {
    if (m_bInitDone && !m_bDestroyed)
        OnDestroy();
    // The output library has been freed by now; nothing may reach this
    // dialog's members through the globals any more.
    if (g_pOggSource1 == &m_oggSource1)
        g_pOggSource1 = g_pOggSource2 = g_pOggSource3 = nullptr;
}

// The template's controls, created in template order so that the tab order
// follows it.
void CCompareDlg::CreateControls() {
    setWindowTitle(QString::fromStdString(res::MainTitle()));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(0, 0);
    setFont(QFont(QStringLiteral("Sans Serif"), 8));
    setFixedSize(res::DuToPxX(res::kMainWidthDu), res::DuToPxY(res::kMainHeightDu));

    const auto place = [this](QWidget& widget, const res::DialogRect& du) {
        widget.setParent(this);
        widget.setGeometry(DialogRectToPixels(du));
    };
    const auto button = [&place](QPushButton& btn, const char* text, const res::DialogRect& du) {
        btn.setText(QString::fromUtf8(text));
        place(btn, du);
    };
    place(m_label1, res::kLabel1Du);
    place(m_label2, res::kLabel2Du);
    place(m_label3, res::kLabel3Du);
    button(m_btnBrowse1, "Browse", res::kBrowse1Du);
    button(m_btnBrowse2, "Browse", res::kBrowse2Du);
    button(m_btnBrowse3, "Browse", res::kBrowse3Du);
    button(m_btnPlay, "Play", res::kPlayDu);
    button(m_btnStop, "Stop", res::kStopDu);
    place(m_spectrum, res::kSpectrumDu);
    m_chkSpectrum.setText(QStringLiteral("Spectrum Analyser"));
    place(m_chkSpectrum, res::kChkSpectrumDu);
    m_chkBlindTest.setText(QStringLiteral("Blind Test"));
    place(m_chkBlindTest, res::kChkBlindTestDu);
    CreateMatchControls();
    CreateAbxControls();
    FitCheckBoxes();
    m_outputLine.setTextFormat(Qt::PlainText);
    place(m_outputLine, res::kOutputLineDu);

    m_problemBox.setWindowTitle(QStringLiteral("ZEL"));
    m_problemBox.setIcon(QMessageBox::Warning);
    m_problemBox.setStandardButtons(QMessageBox::Ok);
    m_problemBox.setTextFormat(Qt::PlainText);
    m_problemBox.setWindowModality(Qt::NonModal);
}

// The template's check boxes are sized for a narrower font than most desktops
// have: each grows to its text, and moves left as far as it must to stay
// inside the window's right margin and clear of the box to its right. Match
// and ABX follow them at a narrower gap, so that all four fit beside Stop.
void CCompareDlg::FitCheckBoxes() {
    const int templateGap =
        res::DuToPxX(res::kChkSpectrumDu.x - res::kChkBlindTestDu.x - res::kChkBlindTestDu.width);
    const int ownGap = res::DuToPxX(4);
    int rightLimit = width() - res::DuToPxX(res::kMainWidthDu - res::kChkSpectrumDu.x -
                                            res::kChkSpectrumDu.width);
    for (QCheckBox* box : {&m_chkSpectrum, &m_chkBlindTest}) {
        QRect rect = box->geometry();
        rect.setWidth(std::max(rect.width(), box->sizeHint().width()));
        if (rect.right() >= rightLimit)
            rect.moveRight(rightLimit - 1);
        box->setGeometry(rect);
        rightLimit = rect.left() - templateGap;
    }
    rightLimit += templateGap - ownGap;
    for (QCheckBox* box : {&m_chkMatch, &m_chkAbx}) {
        QRect rect = box->geometry();
        rect.setWidth(box->sizeHint().width());
        rect.moveRight(rightLimit - 1);
        box->setGeometry(rect);
        rightLimit = rect.left() - ownGap;
    }
}

void CCompareDlg::ConnectCommands() {
    connect(&m_btnBrowse1, &QPushButton::clicked, this, &CCompareDlg::OnBrowse1);
    connect(&m_btnBrowse2, &QPushButton::clicked, this, &CCompareDlg::OnBrowse2);
    connect(&m_btnBrowse3, &QPushButton::clicked, this, &CCompareDlg::OnBrowse3);
    connect(&m_btnPlay, &QPushButton::clicked, this, &CCompareDlg::OnPlay);
    connect(&m_btnStop, &QPushButton::clicked, this, &CCompareDlg::OnStop);
    connect(&m_label1, &CSlotLabel::Clicked, this, &CCompareDlg::OnSelectSlot1);
    connect(&m_label2, &CSlotLabel::Clicked, this, &CCompareDlg::OnSelectSlot2);
    connect(&m_label3, &CSlotLabel::Clicked, this, &CCompareDlg::OnSelectSlot3);
    connect(&m_chkBlindTest, &QCheckBox::clicked, this, &CCompareDlg::OnBlindTest);
    connect(&m_chkSpectrum, &QCheckBox::clicked, this, &CCompareDlg::OnSpectrumAnalyser);
    connect(&m_chkMatch, &QCheckBox::clicked, this, &CCompareDlg::OnMatch);
    connect(this, &CCompareDlg::MatchUpdateWanted, this, [this] {
        m_bMatchUpdatePending = false;
        OnMatchUpdate();
    }, Qt::QueuedConnection);
    connect(&m_keyF1, &QShortcut::activated, this, &CCompareDlg::OnSelectSlot1);
    connect(&m_keyF2, &QShortcut::activated, this, &CCompareDlg::OnSelectSlot2);
    connect(&m_keyF3, &QShortcut::activated, this, &CCompareDlg::OnSelectSlot3);
    connect(&m_keyF5, &QShortcut::activated, this, &CCompareDlg::OnPlay);
    connect(&m_keyF6, &QShortcut::activated, this, &CCompareDlg::OnStop);
    connect(&m_keyF7, &QShortcut::activated, this, &CCompareDlg::OnToggleMatch);
    connect(&m_keyF11, &QShortcut::activated, this, &CCompareDlg::OnToggleBlindTest);
    connect(&m_keyF12, &QShortcut::activated, this, &CCompareDlg::OnToggleSpectrum);
    connect(&m_outputPoll, &QTimer::timeout, this, &CCompareDlg::OnPollOutput);
}

void CCompareDlg::setVisible(bool visible) {
    if (visible && !m_bInitDone && !OnInitDialog())
        return;
    QDialog::setVisible(visible);
}

// A Wayland compositor places windows itself and tells a client nothing of
// where, so a position read there is meaningless and one set there is ignored.
static bool WindowsKnowTheirPlace() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

int CCompareDlg::OnInitDialog() {
    m_bInitDone = true;
    m_sysMenu.clear();
    if (m_platform.pSettings) {
        m_bFollowFileRate = m_platform.pSettings->followFileRate();
        const std::optional<QPoint> position = m_platform.pSettings->windowPosition();
        if (position && WindowsKnowTheirPlace())
            move(*position);
    }
    QAction* followRate = m_sysMenu.addAction(QStringLiteral("Follow the Files' Sample Rate"));
    followRate->setCheckable(true);
    followRate->setChecked(m_bFollowFileRate);
    connect(followRate, &QAction::toggled, this, &CCompareDlg::OnFollowFileRate);
    m_deviceMenu.emplace(m_platform.outputDevices, m_platform.pSettings, [this](const std::string& text) {
        ReportMessage(text);
        ShowProblem(text);
    });
    m_sysMenu.addMenu(m_deviceMenu->menu());
    m_deviceMenu->chooseRemembered();
    const QString aboutText = QString::fromUtf8(res::IDS_ABOUTBOX);
    if (!aboutText.isEmpty()) {
        m_sysMenu.addSeparator();
        connect(m_sysMenu.addAction(aboutText), &QAction::triggered, this,
                [this] { OnSysCommand(res::IDM_ABOUTBOX, 0); });
    }
    setWindowIcon(m_hIcon);

    m_label1.Setup(1);
    m_label2.Setup(2);
    m_label3.Setup(3);
    m_hStream3 = m_hStream2 = m_hStream1 = 0;
    m_btnBrowse2.setEnabled(false);
    m_btnBrowse3.setEnabled(false);
    m_btnPlay.setEnabled(false);
    m_btnStop.setEnabled(false);

    m_bStarted = 0;
    m_nActiveSlot = 1;
    m_label1.m_bActiveMark = 1;
    m_label1.m_nSlot = 1;
    m_label2.m_nSlot = 2;
    m_label3.m_nSlot = 3;

    m_spectrum.setGeometry(m_spectrum.x(), m_spectrum.y(), kSpectrumWidthPx, kSpectrumHeightPx);
    for (QPushButton* btn : {&m_btnBrowse1, &m_btnBrowse2, &m_btnBrowse3})
        btn->setGeometry(btn->geometry().adjusted(0, 0, 1, 0));
    CreateTimeline();

    m_spectrum.m_pSpectrum1 = m_fft1;
    m_spectrum.m_pSpectrum2 = m_fft2;
    m_spectrum.m_pSpectrum3 = m_fft3;
    m_spectrum.Setup();

    m_chkBlindTest.setChecked(false);
    m_chkBlindTest.setEnabled(false);
    m_chkSpectrum.setChecked(true);
    m_chkMatch.setChecked(!m_platform.pSettings || m_platform.pSettings->match(true));

    g_pOggSource1 = &m_oggSource1;
    g_pOggSource2 = &m_oggSource2;
    g_pOggSource3 = &m_oggSource3;

    m_nMixRateHz = kMixRateHz;
    BASS_Init(m_platform.nOutputDevice, m_nMixRateHz, 32, this);
    BASS_Start();
    m_outputPoll.start(kOutputPollMs);

    m_liLastTick = 0;

    const auto fail = m_platform.pStartupFailure ? m_platform.pStartupFailure : &ShowStartupFailure;
    m_liFrequency = m_platform.pCounterFrequency ? m_platform.pCounterFrequency()
                                                 : zel::platform::CounterFrequency();
    if (m_liFrequency == 0) {
        fail("High resolution counter not detected");
        return 0;
    }
    if (!StartTimer()) {
        fail("Could not initialize timer");
        return 0;
    }
    return 1;
}

void CCompareDlg::OnSysCommand(unsigned nID, intptr_t /*lParam*/) {
    if ((nID & 0xFFF0) == res::IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

// Escape and the close box end the dialog through QDialog. A focused push
// button takes Enter itself; Enter that reaches the dialog ends it, as the
// template's hidden default OK button would.
void CCompareDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCompareDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_sysMenu.isEmpty())
        m_sysMenu.exec(event->globalPos());
}

void CCompareDlg::OnToggleSpectrum() {
    if (!m_chkSpectrum.isEnabled())
        return;
    m_chkSpectrum.setChecked(!m_chkSpectrum.isChecked());
    OnSpectrumAnalyser();
}

void CCompareDlg::OnPollOutput() {
    m_deviceMenu->poll();
    const uint32_t state = m_platform.pOutputState();
    if (state == m_nOutputState)
        return;
    const zel::app::OutputNotice notice = zel::app::NoticeForOutputChange(m_nOutputState, state);
    m_nOutputState = state;
    m_outputLine.setText(QString::fromStdString(notice.line));
    if (!notice.message.empty())
        ReportMessage(notice.message);
}

void CCompareDlg::ReportMessage(const std::string& text) {
    std::ostream& out = m_platform.pMessages ? *m_platform.pMessages : std::cerr;
    out << "zel: " << text << std::endl;
}

void CCompareDlg::ShowProblem(const std::string& text) {
    m_problemBox.setText(QString::fromStdString(text));
    m_problemBox.show();
    m_problemBox.raise();
}

void CCompareDlg::done(int result) {
    QDialog::done(result);
    if (m_bInitDone && !m_bDestroyed)
        OnDestroy();
}

void CCompareDlg::OnDestroy() {
    m_bDestroyed = true;
    if (m_platform.pSettings && WindowsKnowTheirPlace())
        m_platform.pSettings->setWindowPosition(pos());
    // The file dialog and the problem box belong to this window and go with it.
    if (m_fileDialog)
        m_fileDialog->hide();
    m_problemBox.hide();
    // A hashing of A and B still running stops within a block.
    m_abxDigests.reset();
    m_outputPoll.stop();
    StopTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BASS_Stop();
    for (int slot = 1; slot <= 3; ++slot) {
        if (SlotRecord(slot).GetType() == kTypeOgg) {
            SlotOggSource(slot).Rewind();
            SlotOggSource(slot).Close();
        }
    }
    BASS_Free();
}

// A slot's row runs across the whole window, through its label and its Browse
// button; a slot whose Browse is not yet usable takes no drop of its own.
std::array<QRect, 3> CCompareDlg::DropRows() const {
    const QPushButton* browse[] = {&m_btnBrowse1, &m_btnBrowse2, &m_btnBrowse3};
    std::array<QRect, 3> rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (browse[i]->isEnabled())
            rows[i] = QRect(0, browse[i]->y(), width(), browse[i]->height());
    }
    return rows;
}

void CCompareDlg::OnFollowFileRate(bool on) {
    m_bFollowFileRate = on;
    if (m_platform.pSettings)
        m_platform.pSettings->setFollowFileRate(on);
    // While playing, the new rule takes effect at the next Stop or load.
    if (!m_bStarted)
        RebuildStreams();
}

void CCompareDlg::ApplyMixRate() {
    std::array<uint32_t, 3> rates{};
    for (int slot = 1; slot <= 3; ++slot) {
        if (SlotRecord(slot).GetType() != kTypeNone)
            rates[slot - 1] = SlotRecord(slot).m_nSampleRate;
    }
    const uint32_t rate = zel::app::MixRateFor(rates, m_bFollowFileRate, kMixRateHz);
    if (rate == m_nMixRateHz)
        return;
    BASS_Free();
    if (!BASS_Init(m_platform.nOutputDevice, rate, 32, this)) {
        BASS_Init(m_platform.nOutputDevice, kMixRateHz, 32, this);
        m_nMixRateHz = kMixRateHz;
    } else {
        m_nMixRateHz = rate;
    }
    BASS_Start();
    m_matching.setRate(m_nMixRateHz);
}
