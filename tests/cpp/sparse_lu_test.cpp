// The sparse LU of small chains against dense Gaussian elimination on the
// same matrix 37 (I - Q), in balance order and in minimum-degree order with
// the dense finish.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chains.hpp"
#include "check.hpp"
#include "budget.hpp"
#include "fill.hpp"
#include "krylov.hpp"
#include "moves_in.hpp"
#include "sparse_lu.hpp"

namespace {

namespace solver = tervik::solver;

const auto kNoPoll = [] {};

// (37 (I - Q))^T, from the chain's moves.
chains::Matrix transposed_matrix(const solver::Chain& c) {
    const std::size_t n = c.size();
    chains::Matrix m(n, std::vector<long double>(n, 0));
    for (std::size_t i = 0; i < n; ++i) {
        m[i][i] += solver::kPockets;
        for (int k = 0; k < c.stride; ++k) {
            const std::int32_t to = c.target[i * c.stride + k];
            if (to >= 0) m[to][i] -= c.weight[i * c.stride + k];
        }
    }
    return m;
}

void solves_as_dense(const solver::Rules& rules, const std::string& what) {
    solver::Budget budget(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(rules, 100000, budget, kNoPoll);
    if (!check::that(chain.size() > 20 && chain.size() < 1000, what + ": a small chain")) return;
    const solver::SparseLU lu(chain, budget, kNoPoll);
    const chains::Matrix m = transposed_matrix(chain);
    // the start's visits, and a right-hand side with every entry set
    std::vector<double> starts(chain.size(), 0.0), spread(chain.size());
    starts[chain.start] = solver::kPockets;
    std::uint32_t seed = 12345;
    for (double& v : spread) v = ((seed = seed * 1103515245u + 12345u) >> 8) * 0x1p-24 - 0.25;
    chains::Matrix plain(m.size(), std::vector<long double>(m.size()));
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m.size(); ++j) plain[j][i] = m[i][j];
    for (const bool transposed : {true, false}) {
        for (const std::vector<double>& b : {starts, spread}) {
            std::vector<double> x = b;
            if (transposed) lu.solve_transposed(x, kNoPoll);
            else lu.solve(x, kNoPoll);
            const std::vector<long double> expected = chains::dense_solve(
                transposed ? m : plain, std::vector<long double>(b.begin(), b.end()));
            long double largest = 0, off = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                largest = std::max(largest, std::fabs(expected[i]));
                off = std::max(off, std::fabs(x[i] - expected[i]));
            }
            check::that(off <= 1e-12L * largest,
                        what + (transposed ? "" : ", M x = b") + ": off by " +
                            std::to_string(static_cast<double>(off / largest)));
        }
    }
}

// BiCGSTAB on incomplete factors, each application in their own float
// scratch, reaches the residual asked for, worked out in long double.
void iterates_to_the_reduction(const solver::Rules& rules, const std::string& what) {
    solver::Budget budget(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(rules, 100000, budget, kNoPoll);
    const solver::MovesIn in(chain, budget, kNoPoll);
    const solver::IncompleteLU lu(chain, budget, kNoPoll, 1e-2, 1e-2);
    std::vector<double> x(chain.size(), 0.0);
    x[chain.start] = solver::kPockets;
    const std::vector<double> b = x;
    constexpr double kReduction = 1e-9;
    solver::solve_iteratively(chain, in, lu, x, kReduction, 200, kNoPoll);
    const chains::Matrix m = transposed_matrix(chain);
    long double squares = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        long double r = -b[i];
        for (std::size_t j = 0; j < m.size(); ++j) r += m[i][j] * x[j];
        squares += r * r;
    }
    const double reduced = static_cast<double>(std::sqrt(squares)) / solver::kPockets;
    check::that(reduced <= kReduction, what + ": residual reduced to " + check::hex(reduced));
}

// Factors beyond the bytes allowed are refused before they are made.
void refuses_beyond_memory() {
    solver::Budget roomy(std::size_t{1} << 30);
    const solver::Chain chain =
        solver::build_chain(chains::run(20, 500, 200, 200, true), 100000, roomy, kNoPoll);
    solver::Budget tight(1000);
    check::throws<solver::TooMuchMemory>([&] { solver::SparseLU(chain, tight, kNoPoll); },
                                       "a thousand bytes");
}

// The structure alone counts the entries the complete factors hold, and
// stops at either limit.
void counts_the_fill(const solver::Rules& rules, const std::string& what) {
    solver::Budget budget(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(rules, 100000, budget, kNoPoll);
    const std::size_t entries = solver::SparseLU(chain, budget, kNoPoll).entries();
    const std::size_t most = std::size_t{1} << 40, n = chain.size();
    const std::optional<std::size_t> fill =
        solver::balance_order_fill(chain, most, most / n, budget, kNoPoll);
    check::that(fill && *fill == entries && entries > 2 * n,
                what + ": " + std::to_string(fill.value_or(0)) + " entries counted, " +
                    std::to_string(entries) + " held");
    check::that(!solver::balance_order_fill(chain, entries - 1, most / n, budget, kNoPoll),
                what + ": entries limited");
    check::that(!solver::balance_order_fill(chain, most, entries / n, budget, kNoPoll),
                what + ": work limited");
}

// A run whose stakes after the first are 2.5 times the one below, as a
// base unit of 0.025 rounds them: their balances interleave.
solver::Rules interleaved() {
    solver::Rules r = chains::run(2, 2000, 1000, 1000, false);
    r.levels.resize(1);
    while (r.levels.back().floor < r.goal) {
        solver::Level next = r.levels.back();
        next.stake = (next.stake * 5 + 1) / 2;
        next.floor = r.start - 1000 + next.stake;
        r.levels.push_back(next);
    }
    return r;
}

// The least budget, found by halving, in which incomplete factors fit.
std::size_t least_budget(const solver::Chain& chain, double drop, double coarsest) {
    std::size_t fits = std::size_t{1} << 30, fails = 0;
    while (fits - fails > 1024) {
        const std::size_t mid = fails + (fits - fails) / 2;
        try {
            solver::Budget budget(mid);
            solver::IncompleteLU(chain, budget, kNoPoll, drop, coarsest);
            fits = mid;
        } catch (const solver::TooMuchMemory&) {
            fails = mid;
        }
    }
    return fits;
}

// Incomplete factors short of room drop more in the rows ahead, up to the
// coarsest drop allowed, and so fit in one build where the finer ones do
// not: with fewer entries than those, and more than the coarsest.
void incomplete_factors_fit_their_budget() {
    solver::Budget roomy(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(interleaved(), 1000000, roomy, kNoPoll);
    const std::size_t fine = solver::IncompleteLU(chain, roomy, kNoPoll, 3e-4, 3e-4).entries();
    const std::size_t coarse = solver::IncompleteLU(chain, roomy, kNoPoll, 1e-3, 1e-3).entries();
    if (!check::that(chain.size() > 20000 && fine > coarse * 5 / 4,
                     "interleaved: " + std::to_string(fine) + " fine entries, " +
                         std::to_string(coarse) + " coarse")) {
        return;
    }
    const std::size_t limit =
        (least_budget(chain, 3e-4, 3e-4) + least_budget(chain, 1e-3, 1e-3)) / 2;
    solver::Budget tight(limit);
    check::throws<solver::TooMuchMemory>(
        [&] { solver::IncompleteLU(chain, tight, kNoPoll, 3e-4, 3e-4); }, "the fine factors");
    std::size_t held = 0;
    try {
        held = solver::IncompleteLU(chain, tight, kNoPoll, 3e-4, 1e-3).entries();
    } catch (const solver::TooMuchMemory&) {
    }
    check::that(coarse < held && held < fine, "between: " + std::to_string(held) + " entries");
}

// Rows appended through an Appender, which holds the last chunk's tail
// apart, read back whole, across the chunks they fill and the rows moved
// whole into a new one, directly and through a Reader: entry e of row i to
// column i + e + 1 with chance i + e / 8, rows of 0 to 3000 entries.
void appends_across_chunks() {
    solver::Budget budget(std::size_t{1} << 28);
    solver::FactorRows<double> appended(budget);
    constexpr std::size_t n = 400;
    auto size = [](std::size_t i) { return i * 7919 % 3001; };
    auto chance = [](std::size_t i, std::size_t e) {
        return static_cast<double>(i) + static_cast<double>(e) / 8;
    };
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        solver::FactorRows<double>::Appender out(appended);
        for (std::size_t e = 0; e < size(i); ++e)
            out.push_back(static_cast<std::int32_t>(i + e + 1), chance(i, e));
        out.end_row();
        total += size(i);
    }
    const solver::FactorRows<double>::Reader reader(appended);
    bool same = appended.entries() == total;
    for (std::size_t i = 0; i < n; ++i) {
        const auto got = appended[i], read = reader[i];
        same = same && got.size == size(i) && read.size == got.size &&
               read.index == got.index && read.chance == got.chance;
        for (std::size_t e = 0; same && e < got.size; ++e)
            same = got.index[e] == static_cast<std::int32_t>(i + e + 1) &&
                   got.chance[e] == chance(i, e);
    }
    check::that(same && total > 500000, "appended rows: " + std::to_string(total) + " entries");
}

}  // namespace

int main() {
    appends_across_chunks();
    counts_the_fill(chains::run(100, 1000, 500, 500, false), "fill, steps of 1.00");
    counts_the_fill(chains::run(3, 300, 150, 150, false), "fill, steps of 0.03");
    solves_as_dense(chains::run(100, 1000, 500, 500, false), "steps of 1.00");
    solves_as_dense(chains::run(30, 1000, 300, 400, false), "steps of 0.30");
    solves_as_dense(chains::run(100, 1000, 500, 500, true), "la partage, steps of 1.00");
    solves_as_dense(chains::run(20, 500, 200, 200, true), "la partage, steps of 0.20");
    // tied densely enough at the end for the dense finish
    solves_as_dense(chains::run(4, 1000, 50, 50, true), "la partage, steps of 0.04");
    iterates_to_the_reduction(chains::run(100, 1000, 500, 500, false), "iteratively");
    iterates_to_the_reduction(chains::run(20, 500, 200, 200, true), "iteratively, la partage");
    refuses_beyond_memory();
    incomplete_factors_fit_their_budget();
    return check::result("sparse_lu");
}
