// The About box: version line, two lines naming the makers, OK.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel m_version;
    QLabel m_line1;
    QLabel m_line2;
    QPushButton m_btnOk;
};
