// The ABX test's set-up: which loaded slot plays A and which B, and how many
// trials the test has. The count is fixed here, before the first trial.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QSpinBox>

#include <array>
#include <string>

namespace zel::app {

struct AbxChoice {
    int slotA = 1;
    int slotB = 2;
    int trials = 16;
};

class AbxSetupDlg : public QDialog {
public:
    explicit AbxSetupDlg(QWidget* parent);

    // Offers the slots whose name is not empty (names[0] is slot 1's), A on
    // the first and B on the second of them.
    void offer(const std::array<std::string, 3>& names, int trials);
    AbxChoice choice() const;

    QComboBox m_slotA;
    QComboBox m_slotB;
    QSpinBox m_trials;
    QDialogButtonBox m_buttons;

private:
    // A and B must be different files.
    void enableOk();
};

}  // namespace zel::app
