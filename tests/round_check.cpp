// Reads doubles as hex floats, one a line, and prints the native round(x, 2)
// of each the same way.
#include <cstdio>
#include <cstdlib>

#include "round.hpp"

int main() {
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        std::printf("%a\n", tervik::rounding::round2(std::strtod(line, nullptr)));
        std::fflush(stdout);
    }
}
