// Control and command ids of the main dialog and the About box, and the
// dialog-unit geometry of their templates.
#pragma once

#include "zel/Version.h"

#include <string>

namespace res {

// Main dialog controls.
constexpr int IDC_LABEL1 = 1000;
constexpr int IDC_LABEL2 = 1001;
constexpr int IDC_LABEL3 = 1002;
constexpr int IDC_BROWSE1 = 1003;
constexpr int IDC_BROWSE2 = 1004;
constexpr int IDC_BROWSE3 = 1005;
constexpr int IDC_PLAY = 1009;
constexpr int IDC_STOP = 1010;
constexpr int IDC_SPECTRUM = 1012;
constexpr int IDC_CHK_SPECTRUM = 1013;
constexpr int IDC_CHK_BLINDTEST = 1014;

// Commands that only keys send.
constexpr int ID_TOGGLE_BLINDTEST = 32772;
constexpr int ID_TOGGLE_SPECTRUM = 32773;

// The window-menu command that opens the About box, and its item's text.
constexpr unsigned IDM_ABOUTBOX = 16;
constexpr const char* IDS_ABOUTBOX = "&About ZEL...";

// The main window's title.
inline std::string MainTitle() { return std::string("ZEL v") + zel::kVersion; }

// A rectangle of a dialog template, in dialog units.
struct DialogRect {
    int x, y, width, height;
};

// Main dialog template: client size and control positions. The window is
// one line taller than its template, for the output line under the slots,
// and kTimelineStripDu taller again for the timeline under the analyser.
constexpr int kTimelineStripDu = 34;  // the timeline and the space under it
constexpr int kMainWidthDu = 352;
constexpr int kMainHeightDu = 216 + kTimelineStripDu;
constexpr DialogRect kTimelineDu{7, 113, 338, 28};
constexpr DialogRect kLabel1Du{7, 134 + kTimelineStripDu, 290, 18};
constexpr DialogRect kLabel2Du{7, 158 + kTimelineStripDu, 290, 18};
constexpr DialogRect kLabel3Du{7, 182 + kTimelineStripDu, 290, 18};
constexpr DialogRect kBrowse1Du{304, 134 + kTimelineStripDu, 40, 18};
constexpr DialogRect kBrowse2Du{304, 158 + kTimelineStripDu, 40, 18};
constexpr DialogRect kBrowse3Du{304, 182 + kTimelineStripDu, 40, 18};
constexpr DialogRect kPlayDu{7, 113 + kTimelineStripDu, 50, 14};
constexpr DialogRect kStopDu{64, 113 + kTimelineStripDu, 50, 14};
constexpr DialogRect kSpectrumDu{7, 7, 330, 84};
constexpr DialogRect kChkSpectrumDu{270, 115 + kTimelineStripDu, 75, 10};
constexpr DialogRect kChkBlindTestDu{209, 115 + kTimelineStripDu, 47, 10};
constexpr DialogRect kOutputLineDu{7, 203 + kTimelineStripDu, 338, 9};

// About box template.
constexpr int kAboutWidthDu = 235;
constexpr int kAboutHeightDu = 70;
constexpr DialogRect kAboutVersionDu{7, 10, 221, 8};
constexpr DialogRect kAboutLine1Du{7, 22, 221, 8};
constexpr DialogRect kAboutLine2Du{7, 34, 221, 9};
constexpr DialogRect kAboutOkDu{93, 49, 50, 14};

// Dialog units to pixels: the base units of an 8-point font at 96 dpi,
// multiplied before dividing so that the rounding matches the templates.
constexpr int DuToPxX(int du) { return du * 6 / 4; }
constexpr int DuToPxY(int du) { return du * 13 / 8; }

}  // namespace res
