// The application object.
#include "app/CompareApp.h"

#include "analysis/DisplayName.h"
#include "app/CompareDlg.h"
#include "zel/Version.h"

#include <iostream>

int LoadStartFiles(CCompareDlg& dlg, const std::vector<std::string>& files, std::ostream& err) {
    int loaded = 0;
    for (const std::string& file : files) {
        if (loaded == 3)
            break;
        std::string why;
        // The count doubles as the slot index, so it rises only on success and the slots fill
        // without gaps.
        if (dlg.LoadFile(loaded + 1, file, &why))
            ++loaded;
        else
            err << "zel: " << zel::analysis::EscapeForTerminal(file) << ": " << why << '\n';
    }
    return loaded;
}

// QApplication keeps the reference to argc, so the caller's variable must outlive this object.
CCompareApp::CCompareApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("ZEL"));
    QApplication::setApplicationVersion(QString::fromUtf8(zel::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("zel"));
}

int CCompareApp::InitInstance(const std::vector<std::string>& startFiles) {
    // Declared before the dialog so that it outlives it: the dialog saves its window position here
    // while closing.
    zel::app::Settings settings;
    CompareDlgPlatform platform;
    platform.pSettings = &settings;
    CCompareDlg dlg(platform);
    // Must precede loading, because the first show runs OnInitDialog, which zeroes the streams and
    // starts the output.
    dlg.show();
    LoadStartFiles(dlg, startFiles, std::cerr);
    dlg.exec();
    return 0;
}
