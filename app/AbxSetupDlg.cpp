/*
 * Asks which loaded slots play as A and B and for how many trials. The caller fills the dialog
 * with offer(), runs it, and reads choice() once it is accepted. Each list entry carries its slot
 * number as item data, and both the check behind OK and the result use that number, not the list
 * position.
 */
#include "app/AbxSetupDlg.h"

#include "abx/AbxSession.h"

#include <QFormLayout>
#include <QPushButton>

namespace zel::app {

AbxSetupDlg::AbxSetupDlg(QWidget* parent)
    : QDialog(parent), m_buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel) {
    setWindowTitle(QStringLiteral("ABX Test"));
    setWindowModality(Qt::WindowModal);
    m_trials.setRange(abx::kMinTrials, abx::kMaxTrials);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("A:"), &m_slotA);
    form->addRow(QStringLiteral("B:"), &m_slotB);
    form->addRow(QStringLiteral("Trials:"), &m_trials);
    form->addRow(&m_buttons);
    connect(&m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(&m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&m_slotA, &QComboBox::currentIndexChanged, this, [this] { enableOk(); });
    connect(&m_slotB, &QComboBox::currentIndexChanged, this, [this] { enableOk(); });
}

void AbxSetupDlg::offer(const std::array<std::string, 3>& names, int trials) {
    m_slotA.clear();
    m_slotB.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            continue;
        const int slot = static_cast<int>(i) + 1;
        // The name goes in last, so a "%1" inside a file name is not taken for a placeholder.
        const QString text =
            QStringLiteral("Slot %1: %2").arg(slot).arg(QString::fromStdString(names[i]));
        // With slots 1 and 3 loaded the lists hold two entries, and index 1 carries slot 3.
        m_slotA.addItem(text, slot);
        m_slotB.addItem(text, slot);
    }
    m_slotA.setCurrentIndex(0);
    m_slotB.setCurrentIndex(m_slotB.count() > 1 ? 1 : 0);
    m_trials.setValue(trials);
    // Needed although index changes call it too: an index that stays the same sends no signal.
    enableOk();
}

AbxChoice AbxSetupDlg::choice() const {
    return {m_slotA.currentData().toInt(), m_slotB.currentData().toInt(), m_trials.value()};
}

void AbxSetupDlg::enableOk() {
    m_buttons.button(QDialogButtonBox::Ok)
        ->setEnabled(m_slotA.count() > 1 && m_slotA.currentData() != m_slotB.currentData());
}

}  // namespace zel::app
