// ZEL's entry point.
#include <cstdio>

int main() {
    std::fputs("zel: nothing here yet\n", stderr);
    return 2;
}
