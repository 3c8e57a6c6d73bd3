// The About box, laid out from its template's dialog units.
#include "app/AboutDlg.h"

#include "app/DialogUnits.h"
#include "zel/Version.h"

namespace {

void PlaceLine(QLabel& label, const res::DialogRect& du) {
    // Without this QLabel guesses the format from the text, and something that looks like markup
    // would be rendered as rich text.
    label.setTextFormat(Qt::PlainText);
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label.setGeometry(DialogRectToPixels(du));
}

}  // namespace

// The controls are members and also children of the dialog. They are destroyed before the QDialog
// base and leave its child list as they go, so Qt does not delete them a second time.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent),
      m_version(QStringLiteral("ZEL Version ") + QString::fromUtf8(zel::kVersion), this),
      m_line1(QStringLiteral("ZEL was written by the ZEL developers."), this),
      m_line2(QStringLiteral("Copyright (C) 2026 the ZEL developers"), this),
      m_btnOk(QStringLiteral("OK"), this) {
    setWindowTitle(QStringLiteral("About ZEL"));
    setFont(QFont(QStringLiteral("Sans Serif"), 8));
    setFixedSize(res::DuToPxX(res::kAboutWidthDu), res::DuToPxY(res::kAboutHeightDu));
    PlaceLine(m_version, res::kAboutVersionDu);
    PlaceLine(m_line1, res::kAboutLine1Du);
    PlaceLine(m_line2, res::kAboutLine2Du);
    m_btnOk.setGeometry(DialogRectToPixels(res::kAboutOkDu));
    // Enter then presses OK as a click does.
    m_btnOk.setDefault(true);
    connect(&m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
}
