// The application object: owns the QApplication and runs the main dialog.
#pragma once

#include <QApplication>

#include <ostream>
#include <string>
#include <vector>

class CCompareDlg;

// Loads files into slots 1, 2, 3 in order, as if they were chosen with
// Browse one after another: a refused file is named on err with the reason,
// and the next file takes the slot it would have had. Files beyond three
// loaded ones are left alone. Returns the number of files loaded.
int LoadStartFiles(CCompareDlg& dlg, const std::vector<std::string>& files, std::ostream& err);

class CCompareApp {
public:
    CCompareApp(int& argc, char** argv);

    // Runs the main dialog, with startFiles loaded, until it ends. Returns 0
    // (FALSE): the program then ends.
    int InitInstance(const std::vector<std::string>& startFiles);

private:
    QApplication m_app;
};
