// The slot label: text composition, painting and click reporting.
#include "controls/SlotLabel.h"

#include "analysis/DisplayName.h"
#include "bars/SlotColours.h"

#include <QColor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr const char* kOpenMark = "\u00AB ";
constexpr const char* kCloseMark = " \u00BB";

}  // namespace

std::string ComposeSlotText(const std::string& nameText, const std::string& infoText,
                            bool activeMark, bool hiddenMark, int slot) {
    const std::string open = activeMark ? kOpenMark : "";
    const std::string close = activeMark ? kCloseMark : "";

    if (hiddenMark && !nameText.empty()) {
        const std::string blindName =
            slot >= 1 && slot <= zel::bars::kSlotCount ? "File " + std::to_string(slot) : "";
        return open + blindName + close;
    }
    const std::string firstLine = nameText.empty() ? nameText : open + nameText + close;
    return firstLine + "\n" + infoText;
}

CSlotLabel::CSlotLabel(int nControlId, QWidget* parent)
    : QFrame(parent), m_nControlId(nControlId) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CSlotLabel::Setup(int nSlot) {
    m_crBack = zel::bars::SlotColourRef(nSlot);
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    m_font = font;
    m_strDisplayText.clear();
    m_strInfoText.clear();
    m_strNameText.clear();
    m_bHiddenMark = 0;
    m_bActiveMark = 0;
}

// A file name may hold anything but '/' and NUL: line breaks, terminal
// controls, marks that reverse the text after them.
std::string CSlotLabel::ShownName(const QFontMetrics& metrics, int width) const {
    const QString name =
        QString::fromStdString(zel::analysis::NeutraliseForLabel(m_strNameText));
    const int marks = m_bActiveMark
                          ? metrics.horizontalAdvance(QString::fromUtf8(kOpenMark) +
                                                      QString::fromUtf8(kCloseMark))
                          : 0;
    return metrics.elidedText(name, Qt::ElideMiddle, width - marks).toStdString();
}

void CSlotLabel::paintEvent(QPaintEvent*) {
    const QColor back(m_crBack & 0xFF, (m_crBack >> 8) & 0xFF, (m_crBack >> 16) & 0xFF);
    const QRect client = contentsRect();

    QPainter painter(this);
    painter.fillRect(client, back);
    drawFrame(&painter);
    if (m_font)
        painter.setFont(*m_font);
    m_strDisplayText = ComposeSlotText(ShownName(painter.fontMetrics(), client.width()),
                                       zel::analysis::NeutraliseForLabel(m_strInfoText),
                                       m_bActiveMark != 0, m_bHiddenMark != 0, m_nSlot);
    painter.setPen(Qt::black);
    // Each line centred on its own, from the top edge down; drawText clips a
    // wider line (only the information line can be) at both sides.
    painter.drawText(client, Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m_strDisplayText));
}

void CSlotLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    event->accept();
    Q_EMIT Clicked(m_nControlId);
}

void CSlotLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mouseDoubleClickEvent(event);
    // The second press of a double click has already been reported as a
    // press of its own.
    event->accept();
}
