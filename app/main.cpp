// ZEL's entry point: `zel [FILE...]` opens the comparison window, `zel --info`
// prints the analysis of files.
#include "analysis/InfoCommand.h"
#include "app/CompareApp.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--info") == 0) {
        return zel::RunInfoCommand(argc - 2, argv + 2, std::cout, std::cerr);
    }
    // SDL would otherwise turn SIGINT and SIGTERM into quit events that
    // nothing here reads, and the program could not be ended by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    CCompareApp app(argc, argv);
    // QApplication has taken its own options out of argv.
    const std::vector<std::string> files(argv + 1, argv + argc);
    if (files.size() > 3) {
        std::fputs("zel: at most three files can be compared\n", stderr);
        return 2;
    }
    return app.InitInstance(files);
}
