// The label of one comparison slot: the slot colour with the file's name and
// information line centred on it, the active mark, and the blind-test form.
#pragma once

#include <QFont>
#include <QFrame>

class QFontMetrics;

#include <cstdint>
#include <optional>
#include <string>

// The text a slot label shows. Blind form (hidden mark set and a name
// present): "File N" for slot N, between "« " and " »" when active, no
// information line. Otherwise the name (between the marks when active and not
// empty), a line feed, and the information text.
std::string ComposeSlotText(const std::string& nameText, const std::string& infoText,
                            bool activeMark, bool hiddenMark, int slot);

// The owner writes the texts and marks on the window thread and then calls
// repaint(); the label composes its text anew on every paint, from the texts
// made safe to show (control characters and bidirectional marks replaced)
// and the name elided in the middle when it would not fit. A left button
// press emits Clicked with the control id at once, so that a slot switches as
// the button goes down.
class CSlotLabel : public QFrame {
    Q_OBJECT

public:
    CSlotLabel(int nControlId, QWidget* parent = nullptr);

    // Slot colour for slot 1..3, the 8-point sans-serif font, empty texts,
    // both marks cleared. Leaves m_nSlot as it is.
    void Setup(int nSlot);

    int ControlId() const { return m_nControlId; }

    std::string m_strNameText;     // file name without folder; empty while the slot is empty
    std::string m_strInfoText;     // the file's information line; empty while the slot is empty
    std::string m_strDisplayText;  // the text drawn (UTF-8), composed by every paint
    uint32_t m_crBack = 0;         // slot colour, 0x00BBGGRR
    int m_bActiveMark = 0;         // set on the active slot's label only
    int m_bHiddenMark = 0;         // set on all three labels while the blind test runs
    uint8_t m_nSlot = 0;           // 1..3, chooses the blind-test text

Q_SIGNALS:
    void Clicked(int nControlId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The name as it is drawn: neutralised, and elided in the middle so that
    // it fits `width` pixels together with the active mark.
    std::string ShownName(const QFontMetrics& metrics, int width) const;

    const int m_nControlId;
    std::optional<QFont> m_font;  // none before Setup: the widget's own font is used
};
