#include <cstdio>

#include "agent/Version.hpp"

int main() {
    std::printf("%s\n", panelwick::productName);
    return 0;
}
