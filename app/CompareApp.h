// The application object: owns the QApplication and runs the main dialog.
#pragma once

#include <QApplication>

#include <string>
#include <vector>

class CCompareApp {
public:
    CCompareApp(int& argc, char** argv);

    // Runs the main dialog until it ends, after loading startFiles (at most
    // three) into slots 1, 2, 3 as if chosen with Browse one after another.
    // A file that cannot be loaded is named on stderr. Returns 0 (FALSE): the
    // program then ends.
    int InitInstance(const std::vector<std::string>& startFiles);

private:
    QApplication m_app;
};
