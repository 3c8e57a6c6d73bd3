// The slot label: text composition, painting and click reporting.
#include "controls/SlotLabel.h"

#include "bars/SlotColours.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

std::string ComposeSlotText(const std::string& nameText, const std::string& infoText,
                            bool activeMark, bool hiddenMark, int slot) {
    static const char* const kOpenMark = "\u00AB ";
    static const char* const kCloseMark = " \u00BB";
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

void CSlotLabel::paintEvent(QPaintEvent*) {
    m_strDisplayText = ComposeSlotText(m_strNameText, m_strInfoText, m_bActiveMark != 0,
                                       m_bHiddenMark != 0, m_nSlot);
    const QColor back(m_crBack & 0xFF, (m_crBack >> 8) & 0xFF, (m_crBack >> 16) & 0xFF);
    const QRect client = contentsRect();

    QPainter painter(this);
    painter.fillRect(client, back);
    drawFrame(&painter);
    if (m_font)
        painter.setFont(*m_font);
    painter.setPen(Qt::black);
    // Each line centred on its own, from the top edge down; drawText clips a
    // wider line at the client area on both sides.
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
