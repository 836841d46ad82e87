// The iterative solve's corrections alone: built by bench/krylov_steps.py
// with the solver's sources of this tree and of an earlier commit. Usage:
// krylov_steps CENTS MIB REPEATS builds the plain run betting 1 cent from
// CENTS cents to a goal and a maximum loss of CENTS / 2, its incomplete
// factors under MIB MiB, and prints the best time over REPEATS of one
// correction from the start's visits, its steps' count and the bits of x.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
#include "krylov.hpp"
#include "moves_in.hpp"
#include "parallel.hpp"
#include "sparse_lu.hpp"

using namespace tervik::solver;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: krylov_steps CENTS MIB REPEATS\n");
        return 2;
    }
    const long cents = std::atol(argv[1]);
    const std::size_t mib = std::strtoull(argv[2], nullptr, 10);
    const int repeats = std::atoi(argv[3]);
    const std::function<void()> poll = [] {};
    Budget budget(mib << 20);
    const Chain chain =
        build_chain(chains::run(1, cents, cents / 2, cents / 2, false), 4000000, budget, poll);
    const MovesIn in(chain, budget, poll);
    const IncompleteLU lu(chain, budget, poll, 1e-3, 4e-3);
    const KeptThreads threads;
    double best = 1e30;
    std::uint64_t bits = 0;
    for (int r = 0; r < repeats; ++r) {
        std::vector<double> x(chain.size(), 0.0);
        x[chain.start] = kPockets;
        const auto t = std::chrono::steady_clock::now();
        solve_iteratively(chain, in, lu, x, 1e-9, 60, poll);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t)
                                  .count());
        bits = 0;
        for (const double v : x) bits = bits * 1099511628211u ^ std::bit_cast<std::uint64_t>(v);
    }
    std::printf("%zu states, %zu entries: best %.3f s of %d, x %016llx\n", chain.size(),
                lu.entries(), best, repeats, static_cast<unsigned long long>(bits));
    return 0;
}
