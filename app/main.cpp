// ZEL's entry point: `zel [FILE...]` opens the comparison window, `zel --info`
// prints the analysis of files, `--help` and `--version` print and end.
#include "abx/VerifyLogCommand.h"
#include "analysis/InfoCommand.h"
#include "app/CommandLine.h"
#include "app/CompareApp.h"
#include "matching/MatchCommand.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--match") == 0) {
        return zel::matching::RunMatchCommand(argc - 2, argv + 2, std::cout, std::cerr);
    }
    switch (zel::app::ParseCommand(argc, argv)) {
    case zel::app::Command::Info:
        return zel::RunInfoCommand(argc - 2, argv + 2, std::cout, std::cerr);
    case zel::app::Command::Help:
        std::cout << zel::app::HelpText();
        return std::cout.flush() ? 0 : 1;
    case zel::app::Command::Version:
        std::cout << zel::app::VersionText();
        return std::cout.flush() ? 0 : 1;
    case zel::app::Command::VerifyLog:
        return zel::abx::RunVerifyLogCommand(argc - 2, argv + 2, std::cout, std::cerr);
    case zel::app::Command::Window:
        break;
    }
    // Without a display QApplication would abort the process.
    if (!zel::app::DisplayAvailable(zel::app::ReadDisplayEnvironment(argc, argv))) {
        std::cerr << zel::app::NoDisplayMessage();
        return 2;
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
