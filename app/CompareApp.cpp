// The application object.
#include "app/CompareApp.h"

#include "app/CompareDlg.h"

#include <iostream>

int LoadStartFiles(CCompareDlg& dlg, const std::vector<std::string>& files, std::ostream& err) {
    const QPushButton* browse[] = {&dlg.m_btnBrowse1, &dlg.m_btnBrowse2, &dlg.m_btnBrowse3};
    int loaded = 0;
    for (size_t i = 0; i < files.size() && i < 3; ++i) {
        const int slot = static_cast<int>(i) + 1;
        if (!browse[i]->isEnabled())
            err << "zel: " << files[i] << ": not loaded, slot " << slot - 1 << " holds no file\n";
        else if (dlg.LoadFile(slot, files[i]))
            ++loaded;
        else
            err << "zel: " << files[i] << ": not a recognised audio file\n";
    }
    return loaded;
}

CCompareApp::CCompareApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("ZEL"));
    QApplication::setApplicationVersion(QStringLiteral("0.2"));
    QApplication::setDesktopFileName(QStringLiteral("zel"));
}

int CCompareApp::InitInstance(const std::vector<std::string>& startFiles) {
    CCompareDlg dlg;
    dlg.show();
    LoadStartFiles(dlg, startFiles, std::cerr);
    dlg.exec();
    return 0;
}
