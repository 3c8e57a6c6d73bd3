// ZEL's entry point: `zel [FILE...]` opens the comparison window, `zel --info`
// prints the analysis of files.
#include "analysis/InfoCommand.h"
#include "app/CompareApp.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--info") == 0) {
        return zel::RunInfoCommand(argc - 2, argv + 2, std::cout, std::cerr);
    }
    CCompareApp app(argc, argv);
    // QApplication has taken its own options out of argv.
    const std::vector<std::string> files(argv + 1, argv + argc);
    if (files.size() > 3) {
        std::fputs("zel: at most three files can be compared\n", stderr);
        return 2;
    }
    return app.InitInstance(files);
}
