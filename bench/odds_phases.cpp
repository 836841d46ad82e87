// Where a plain chain's solve by the complete factors spends its time, and
// what the factors hold: built by bench/odds_phases.py with the solver's
// sources. Usage: odds_phases CENTS REPEATS MIB solves the run betting 1 cent
// from CENTS cents to a goal and a maximum loss of CENTS / 2 (the setting
// (0.01, CENTS / 100, CENTS / 200, CENTS / 200)) and prints the best time of
// each phase over REPEATS runs under a budget of MIB MiB; and the choice of
// the factors, their count and then the factors it calls for in turn,
// against the count on a kept thread while they are built, as the solve
// does it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
// A revision from before the count ran aside has no choice of factors to time.
#if __has_include("direct.hpp")
#include "direct.hpp"
#define TERVIK_PHASES_CHOSEN 1
#endif
#include "fill.hpp"
#include "krylov.hpp"
#include "moves_in.hpp"
#include "parallel.hpp"
#include "residual.hpp"
#include "solver.hpp"
#include "sparse_lu.hpp"

using namespace tervik::solver;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The complete factors' structure in the given order of the states: the
// entries of L and of U, the operations (an entry each, and each entry an
// eliminated row passes on), and those of the entries within 32 rows of
// their own, which a row can take up only once the rows just before it are
// finished.
struct Structure {
    std::size_t lower = 0, upper = 0, work = 0, near_work = 0;
};

Structure structure(const Chain& chain, const std::vector<std::int32_t>& order) {
    const std::size_t n = chain.size();
    std::vector<std::int32_t> row(n), upper, earlier, seen(n, -1);
    for (std::size_t k = 0; k < n; ++k) row[order[k]] = static_cast<std::int32_t>(k);
    std::vector<std::size_t> start(n + 1, 0);
    Structure s;
    for (std::size_t i = 0; i < n; ++i) {
        const auto si = static_cast<std::int32_t>(i);
        auto see = [&](std::int32_t j) {
            if (seen[j] == si) return;
            seen[j] = si;
            (j < si ? earlier : upper).push_back(j);
        };
        seen[i] = si;
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[order[i] * chain.stride + m];
            if (to >= 0) see(row[to]);
        }
        while (!earlier.empty()) {
            const std::int32_t p = earlier.back();
            earlier.pop_back();
            const std::size_t ops = start[p + 1] - start[p] + 1;
            ++s.lower;
            s.work += ops;
            if (si - p <= 32) s.near_work += ops;
            for (std::size_t e = start[p]; e < start[p + 1]; ++e) see(upper[e]);
        }
        start[i + 1] = upper.size();
    }
    s.upper = upper.size();
    return s;
}

// The best time, over `repeats`, to take `bytes` of fresh memory and touch
// every page of it, split over `threads`, and to give it back.
std::pair<double, double> first_touch(std::size_t bytes, unsigned threads, int repeats) {
    double touch = 1e300, release = 1e300;
    for (int r = 0; r < repeats; ++r) {
        auto t = Clock::now();
        std::unique_ptr<char[]> memory(new char[bytes]);
        char* const p = memory.get();
        std::vector<std::thread> others;
        for (unsigned k = 0; k < threads; ++k)
            others.emplace_back([=] {
                for (std::size_t i = bytes * k / threads; i < bytes * (k + 1) / threads; i += 4096)
                    p[i] = 1;
            });
        for (std::thread& other : others) other.join();
        touch = std::min(touch, since(t));
        t = Clock::now();
        memory.reset();
        release = std::min(release, since(t));
    }
    return {touch, release};
}

void show(const char* name, const Structure& s, std::size_t n) {
    std::printf("  %-34s L %9zu  U %9zu  %6.1f operations a state, %4.1f%% near\n", name,
                s.lower, s.upper, static_cast<double>(s.work) / static_cast<double>(n),
                100.0 * static_cast<double>(s.near_work) / static_cast<double>(s.work));
}

#ifdef TERVIK_PHASES_CHOSEN
// The iterative solve's factors, of the plain chain's drop, and the
// refinement's room for the Krylov vectors.
struct Incomplete final : Preconditioner {
    Incomplete(const Chain& chain, Budget& budget) : chain(chain), budget(budget) {}
    void build(const std::function<void()>& poll) override {
        vectors.emplace(budget, chain.size(), (kKrylovVectors - 3) * sizeof(double));
        lu.emplace(chain, budget, poll, 1e-3, 4e-3);
    }
    void reset() noexcept override {
        lu.reset();
        vectors.reset();
    }
    bool built() const noexcept override { return lu.has_value(); }

    const Chain& chain;
    Budget& budget;
    std::optional<Held> vectors;
    std::optional<IncompleteLU> lu;
};

// The factors the solve chooses, under what it holds by then (the chain,
// the refinement's vectors and threads, the moves in): the count and then
// the factors it calls for, in turn, against choose_factors(), the count
// on a kept thread meanwhile; the two taken in turn, best of `repeats`.
void chosen(const Chain& chain, std::size_t memory, int repeats) {
    const std::function<void()> poll = [] {};
    const std::size_t n = chain.size();
    double best[2] = {1e300, 1e300};
    bool complete = false;
    for (int r = 0; r < repeats; ++r) {
        for (int overlapped = 0; overlapped < 2; ++overlapped) {
            Budget budget(memory);
            const Held held(budget, 1,
                            n * (Chain::bytes_per_state(chain.stride) + 6 * sizeof(double)) +
                                (kThreads - 1) * kThreadBytes);
            const MovesIn in(chain, budget, poll);
            KeptThreads threads;
            std::optional<SparseLU> lu;
            Incomplete pre(chain, budget);
            const auto t = Clock::now();
            if (overlapped) {
                choose_factors(chain, budget, threads, poll, lu, pre);
            } else {
                if (worth_factoring(chain, budget, poll)) {
                    try {
                        lu.emplace(chain, budget, poll);
                    } catch (const TooMuchMemory&) {
                    }
                }
                if (!lu) pre.build(poll);
            }
            best[overlapped] = std::min(best[overlapped], since(t));
            complete = lu.has_value();
        }
    }
    std::printf("  %s factors chosen: count and factors in turn %.3f s, the count aside"
                " %.3f s (%.2f of it)\n", complete ? "complete" : "incomplete", best[0], best[1],
                best[1] / best[0]);
}

#else
void chosen(const Chain&, std::size_t, int) {}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const long cents = std::atol(argv[1]);
    const int repeats = std::atoi(argv[2]);
    const std::size_t memory = static_cast<std::size_t>(std::atol(argv[3])) << 20;
    const std::function<void()> poll = [] {};
    const Rules rules = chains::run(1, cents, cents / 2, cents / 2, false);
    enum { kChain, kMovesIn, kIncomplete, kCount, kFactors, kFirst, kRounds, kSolve, kPhases };
    const char* names[kPhases] = {"states", "moves in", "incomplete factors (drop 1e-3)",
                                  "count of the factors", "factors", "first solve and residual",
                                  "refinement rounds", "solve()"};
    std::vector<double> best(kPhases, 1e300);
    int rounds = 0;
    Chain chain;
    for (int r = 0; r < repeats; ++r) {
        Budget budget(memory);
        auto t = Clock::now();
        auto phase = [&](int k) {
            best[k] = std::min(best[k], since(t));
            t = Clock::now();
        };
        chain = build_chain(rules, 4000000, budget, poll);
        phase(kChain);
        const MovesIn in(chain, budget, poll);
        phase(kMovesIn);
        // As the iterative solve builds them where the complete ones do not
        // fit: the plain chain's drop, up to its coarsest where the budget
        // calls for it, the budget holding what the solve holds by then (the
        // chain, the refinement's vectors and threads, the Krylov vectors).
        {
            const std::size_t n = chain.size();
            const Held held(budget, 1,
                            n * (Chain::bytes_per_state(chain.stride) +
                                 (6 + kKrylovVectors - 3) * sizeof(double)) +
                                (kThreads - 1) * kThreadBytes);
            t = Clock::now();
            IncompleteLU(chain, budget, poll, 1e-3, 4e-3);
            phase(kIncomplete);
        }
        if (!balance_order_fill(chain, budget.room() / 16, 320, budget, poll)) {
            if (r + 1 < repeats) continue;
            std::printf("(0.01, %g, %g, %g): %zu states, best of %d\n", cents / 100.0,
                        cents / 200.0, cents / 200.0, chain.size(), repeats);
            for (int k = 0; k <= kIncomplete; ++k)
                std::printf("  %-34s %.3f s\n", names[k], best[k]);
            std::printf("  the complete factors do not fit in %zu MiB\n", memory >> 20);
            chosen(chain, memory, repeats);
            return 0;
        }
        phase(kCount);
        const SparseLU lu(chain, budget, poll);
        phase(kFactors);
        const std::size_t n = chain.size();
        std::vector<double> r37(n, 0.0);
        r37[chain.start] = kPockets;
        lu.solve_transposed(r37, poll);
        Visits y(std::move(r37));
        r37.assign(n, 0.0);
        y.bound = residual(chain, in, y, r37, poll);
        phase(kFirst);
        // As the solve refines: until the bound no longer halves.
        rounds = 0;
        for (double bound = y.bound;; bound = y.bound) {
            lu.solve_transposed(r37, poll);
            y.correct(r37);
            y.bound = residual(chain, in, y, r37, poll);
            ++rounds;
            if (!(y.bound < 0.5 * bound)) break;
        }
        phase(kRounds);
        solve(rules, Limits{4000000, memory}, poll);
        phase(kSolve);
    }
    std::printf("(0.01, %g, %g, %g): %zu states, best of %d\n", cents / 100.0, cents / 200.0,
                cents / 200.0, chain.size(), repeats);
    for (int k = 0; k < kPhases; ++k) {
        if (k == kRounds) std::printf("  %-34s %.3f s (%d)\n", names[k], best[k], rounds);
        else std::printf("  %-34s %.3f s\n", names[k], best[k]);
    }
    chosen(chain, memory, repeats);
    // The structure in the balance order and in another.
    const std::size_t n = chain.size();
    std::vector<std::int32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(i);
    show("balance order (the solve's)", structure(chain, order), n);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return chain.balance[a] != chain.balance[b] ? chain.balance[a] < chain.balance[b]
                                                    : chain.counter[a] > chain.counter[b];
    });
    show("balance, counters from the top", structure(chain, order), n);
    // The factors' entries as fresh memory, first touched on one thread, as
    // the factorisation does, and on four.
    Budget budget(memory);
    const std::size_t bytes =
        SparseLU(chain, budget, poll).entries() * (sizeof(std::int32_t) + sizeof(double));
    for (const unsigned threads : {1u, 4u}) {
        const auto [touch, release] = first_touch(bytes, threads, repeats);
        std::printf("  %zu MB of fresh memory, touched on %u thread(s): %.3f s, given back"
                    " %.3f s\n", bytes >> 20, threads, touch, release);
    }
}
