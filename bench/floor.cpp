// The floor: the cost of drawing MT19937 words in plain C++, nothing else.
// Usage: floor WORDS REPEATS -> prints the best nanoseconds per word.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const long long words = std::atoll(argv[1]);
    const int repeats = std::atoi(argv[2]);
    std::mt19937 generator(5489u);
    std::uint32_t sink = 0;
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (long long i = 0; i < words; ++i) sink ^= generator();
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    std::printf("%.6f %u\n", best / static_cast<double>(words), sink);
}
