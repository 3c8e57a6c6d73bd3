// The application object.
#include "app/CompareApp.h"

#include "app/CompareDlg.h"

#include <cstdio>

CCompareApp::CCompareApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("ZEL"));
    QApplication::setApplicationVersion(QStringLiteral("0.2"));
    QApplication::setDesktopFileName(QStringLiteral("zel"));
}

int CCompareApp::InitInstance(const std::vector<std::string>& startFiles) {
    CCompareDlg dlg;
    dlg.show();
    const QPushButton* browse[] = {&dlg.m_btnBrowse1, &dlg.m_btnBrowse2, &dlg.m_btnBrowse3};
    for (size_t i = 0; i < startFiles.size() && i < 3; ++i) {
        const int slot = static_cast<int>(i) + 1;
        const char* path = startFiles[i].c_str();
        if (!browse[i]->isEnabled())
            std::fprintf(stderr, "zel: %s: not loaded, slot %d is empty\n", path, slot - 1);
        else if (!dlg.LoadFile(slot, startFiles[i]))
            std::fprintf(stderr, "zel: %s: not a recognised audio file\n", path);
    }
    dlg.exec();
    return 0;
}
