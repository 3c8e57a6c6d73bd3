// ZEL's entry point.
#include "analysis/InfoCommand.h"

#include <cstdio>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--info") == 0) {
        return zel::RunInfoCommand(argc - 2, argv + 2, std::cout, std::cerr);
    }
    std::fputs("zel: nothing here yet\n", stderr);
    return 2;
}
