// The odds of small runs against a dense solve of the same run, its states
// enumerated here straight from the rules: the chance of the goal, the
// expected spins and final balance, and the chance of every final balance
// with the live run's label for it.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
#include "check.hpp"
#include "double_double.hpp"
#include "moves_in.hpp"
#include "progression.hpp"
#include "residual.hpp"
#include "solver.hpp"
#include "sparse_lu.hpp"

namespace {

namespace solver = tervik::solver;
namespace progression = tervik::progression;

const auto kNoPoll = [] {};
constexpr solver::Limits kRoomy{100000, std::size_t{1} << 30};

struct Dense {
    long double probability = 0, expected_spins = 0, expected_final_balance = 0;
    // the chance of ending on each balance with each label
    std::map<std::pair<std::int64_t, solver::Label>, long double> finals;
};

// Every state (balance, counter) the run reaches, its visits from a dense
// solve of (I - Q)^T y = e_start, and what the visits carry to the ends,
// each labelled by the live run's result tests in their order.
Dense dense_odds(const solver::Rules& r) {
    using State = std::pair<std::int64_t, std::int64_t>;
    const auto level = [&](State s) -> const solver::Level& {
        return r.levels[progression::level(s.second)];
    };
    const auto covered = [&](State s) { return s.first >= level(s).floor; };
    const auto bets = [&](State s) {
        return s.first < r.goal && covered(s) && level(s).within_max;
    };
    const auto label = [&](State s) {
        if (s.first >= r.goal) return solver::Label::won;
        if (!covered(s) && s.first != r.start) return solver::Label::lost;
        return level(s).over_max ? solver::Label::table_limit : solver::Label::tied;
    };
    struct Move {
        State to;
        int weight;
    };
    const auto moves = [&](State s) {
        const solver::Level& l = level(s);
        std::vector<Move> out{{{s.first + l.stake, progression::after_win(s.second)}, 18},
                              {{s.first - l.stake, s.second + 1}, r.la_partage ? 18 : 19}};
        if (r.la_partage) out.push_back({{s.first - l.stake + l.refund, s.second + 1}, 1});
        return out;
    };
    std::map<State, std::size_t> index{{{r.start, 0}, 0}};
    std::vector<State> states{{r.start, 0}};
    for (std::size_t i = 0; i < states.size(); ++i)
        for (const Move& m : moves(states[i]))
            if (bets(m.to) && index.emplace(m.to, states.size()).second) states.push_back(m.to);

    const std::size_t n = states.size();
    chains::Matrix a(n, std::vector<long double>(n, 0));
    for (std::size_t i = 0; i < n; ++i) {
        a[i][i] += 1;
        for (const Move& m : moves(states[i]))
            if (bets(m.to)) a[index.at(m.to)][i] -= m.weight / 37.0L;
    }
    std::vector<long double> e(n, 0);
    e[0] = 1;
    const std::vector<long double> y = chains::dense_solve(a, e);
    Dense d;
    for (std::size_t i = 0; i < n; ++i) {
        d.expected_spins += y[i];
        for (const Move& m : moves(states[i])) {
            if (bets(m.to)) continue;
            const long double chance = y[i] * m.weight / 37.0L;
            d.finals[{m.to.first, label(m.to)}] += chance;
            d.expected_final_balance += chance * m.to.first;
            if (m.to.first >= r.goal) d.probability += chance;
        }
    }
    return d;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

void as_dense(const solver::Rules& rules, const std::string& what) {
    const solver::Odds o = solver::solve(rules, kRoomy, kNoPoll);
    const Dense d = dense_odds(rules);
    check::that(o.error_bound > 0 && o.error_bound <= solver::kRequiredPrecision, what + ": bound");
    // Every chance lies within the bound of the exact one; the dense solve,
    // in long double, errs by far less than the bound.
    const auto within_bound = [&](double chance, long double exact) {
        return std::fabs(chance - exact) <= o.error_bound;
    };
    check::that(within_bound(o.probability, d.probability),
                what + ": probability " + check::hex(o.probability) + " against " +
                    check::hex(static_cast<double>(d.probability)));
    const auto spins = static_cast<double>(d.expected_spins);
    const auto balance = static_cast<double>(d.expected_final_balance);
    check::that(near(o.expected_spins, spins, 1e-10 * spins), what + ": spins");
    check::that(near(o.expected_final_balance, balance, 1e-10 * balance), what + ": final balance");
    std::map<std::pair<std::int64_t, solver::Label>, double> finals;
    for (const auto& [outcome, chance] : o.finals) {
        finals[{outcome.balance, outcome.label}] += chance;
        check::that(outcome.above_initial == (outcome.balance > rules.start),
                    what + ": above the initial balance");
    }
    bool same = finals.size() == d.finals.size();
    for (const auto& [end, chance] : d.finals) same &= within_bound(finals[end], chance);
    check::that(same, what + ": final balances and their labels");
}

// The chance of the goal by the complete factors, refined against exact
// residuals as far as they go, summed in double-double, and its bound.
std::pair<double, double> complete_chance(const solver::Rules& rules) {
    solver::Budget budget(std::size_t{1} << 30);
    const std::function<void()> no_poll = kNoPoll;
    const solver::Chain chain = solver::build_chain(rules, kRoomy.max_states, budget, no_poll);
    const solver::SparseLU lu(chain, budget, no_poll);
    std::vector<double> r37(chain.size(), 0.0);
    r37[chain.start] = solver::kPockets;
    lu.solve_transposed(r37, no_poll);
    solver::Visits y(r37);
    const solver::MovesIn in(chain, budget, no_poll);
    y.bound = solver::residual(chain, in, y, r37, no_poll);
    for (int round = 0; round < 3; ++round) {
        lu.solve_transposed(r37, no_poll);
        y.correct(r37);
        y.bound = solver::residual(chain, in, y, r37, no_poll);
    }
    solver::DoubleDoubleSum goal;
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[i * chain.stride + m];
            if (to < 0 && chain.outcomes[~to].won())
                y.add_to(goal, chain.weight[i * chain.stride + m] / 37.0, i);
        }
    return {goal.value(), y.bound};
}

// At la partage the iterative solve refines a small chance of the goal
// until its own bound is relative, twelve digits: the complete factors'
// chance lies within it (and its own far smaller bound).
void relative_at_la_partage(const solver::Rules& rules, const std::string& what) {
    const solver::Odds o = solver::solve(rules, kRoomy, kNoPoll);
    const auto [chance, bound] = complete_chance(rules);
    check::that(o.probability < 1e-3 && !o.below_bound, what + ": small");
    check::that(o.probability_bound <= 1e-12 * o.probability &&
                    o.probability_bound <= o.error_bound,
                what + ": relative bound " + std::to_string(o.probability_bound / o.probability));
    check::that(bound < 1e-3 * o.probability_bound &&
                    std::fabs(o.probability - chance) <= o.probability_bound + 2 * bound,
                what + ": probability " + check::hex(o.probability) + " against " +
                    check::hex(chance));
}

// The chain's states are every state the run reaches, in (balance, counter)
// order, each with its moves, whether they are found by place in a table
// (as here, without refunds) or by hashing (at la partage).
void chain_in_order(const solver::Rules& r, const std::string& what) {
    solver::Budget budget(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(r, 100000, budget, kNoPoll);
    using State = std::pair<std::int64_t, std::int32_t>;
    std::map<State, int> seen;  // in order
    std::vector<State> todo{{r.start, 0}};
    while (!todo.empty()) {
        const State s = todo.back();
        todo.pop_back();
        const solver::Level& l = r.levels[progression::level(s.second)];
        if (s.first >= r.goal || s.first < l.floor || !seen.emplace(s, 0).second) continue;
        const auto won = static_cast<std::int32_t>(progression::after_win(s.second));
        todo.push_back({s.first + l.stake, won});
        todo.push_back({s.first - l.stake, s.second + 1});
    }
    bool same = seen.size() == chain.size();
    std::size_t i = 0;
    for (const auto& [s, unused] : seen) {
        if (!same) break;
        same = chain.balance[i] == s.first && chain.counter[i] == s.second;
        const std::int32_t lost = chain.target[2 * i + 1];
        same = same && (lost < 0 || (chain.balance[lost] == s.first -
                                         r.levels[progression::level(s.second)].stake &&
                                     chain.counter[lost] == s.second + 1));
        ++i;
    }
    check::that(same, what + ": the chain's states in order");
}

void pinned() {
    // The goal met at once: the run ends before its first spin.
    const solver::Odds met = solver::solve(chains::run(100, 1000, 0, 500, false), kRoomy, kNoPoll);
    check::that(met.probability == 1.0 && met.expected_spins == 0 && met.finals.size() == 1 &&
                    met.finals[0].first.balance == 1000,
                "goal met at the start");
    // One spin decides it: a goal and a bound one stake away.
    const solver::Odds once =
        solver::solve(chains::run(100, 1000, 100, 100, false), kRoomy, kNoPoll);
    check::that(near(once.probability, 18.0 / 37, once.error_bound) &&
                    near(once.expected_spins, 1, once.error_bound),
                "one spin");
    check::throws<solver::TooManyStates>(
        [] {
            solver::solve(chains::run(30, 1000, 300, 400, false), {50, std::size_t{1} << 30},
                        kNoPoll);
        },
        "more than 50 states");
    check::throws<solver::TooMuchMemory>(
        [] { solver::solve(chains::run(30, 1000, 300, 400, false), {100000, 2000}, kNoPoll); },
        "more than 2000 bytes");
}

// Where the residual is exactly 0 (one state, every spin from it ending the
// run, and one visit), its bound is what rounding could have hidden in it:
// never less, so never 0 or below.
void residual_keeps_its_allowance() {
    solver::Budget budget(std::size_t{1} << 30);
    const std::function<void()> no_poll = kNoPoll;
    const solver::Chain chain =
        solver::build_chain(chains::run(100, 100, 100, 100, false), 100, budget, no_poll);
    if (!check::that(chain.size() == 1, "residual: one state")) return;
    const solver::Visits y(std::vector<double>{1.0});
    std::vector<double> r37(1);
    const solver::MovesIn in(chain, budget, no_poll);
    const double bound = solver::residual(chain, in, y, r37, no_poll);
    check::that(r37[0] == 0.0 && bound >= 2 * 0x1p-97,
                "residual: 0, bounded by its allowance " + std::to_string(bound));
}

// The residual summed state by state over the moves into it, in threads,
// is to the bit the one summed in one pass over the moves out of each
// state, whatever y.
void residual_sums_as_one_pass(const solver::Rules& rules, const std::string& what) {
    solver::Budget budget(std::size_t{1} << 30);
    const std::function<void()> no_poll = kNoPoll;
    const solver::Chain chain = solver::build_chain(rules, 1000000, budget, no_poll);
    const std::size_t n = chain.size();
    if (!check::that(n > 50000, what + ": enough states for threads")) return;
    std::vector<double> spread(n);
    std::uint32_t seed = 2024;
    for (double& v : spread) v = ((seed = seed * 1103515245u + 12345u) >> 8) * 0x1p-20;
    solver::Visits y(spread);
    y.correct(std::vector<double>(n, 0x1p-60));
    std::vector<solver::DoubleDoubleSum> acc(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<std::int32_t>(i) == chain.start) acc[i].add(solver::kPockets);
        y.add_to(acc[i], -solver::kPockets, i);
    }
    for (std::size_t j = 0; j < n; ++j)
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[j * chain.stride + m];
            if (to >= 0) y.add_to(acc[to], chain.weight[j * chain.stride + m], j);
        }
    std::vector<double> r37(n);
    const solver::MovesIn in(chain, budget, no_poll);
    solver::residual(chain, in, y, r37, no_poll);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) differ += r37[i] != acc[i].value();
    check::that(differ == 0, what + ": " + std::to_string(differ) + " sums differ");
}

}  // namespace

int main() {
    as_dense(chains::run(100, 1000, 500, 500, false), "steps of 1.00");
    as_dense(chains::run(30, 1000, 300, 400, false), "steps of 0.30");
    as_dense(chains::run(100, 1000, 500, 500, true), "la partage, steps of 1.00");
    as_dense(chains::run(4, 1000, 50, 50, true), "la partage, steps of 0.04");
    // Four losses from 14.00 leave the initial balance under a stake of
    // 3.00 it cannot cover: "Tied", or "Table Limit" above a maximum of 2.00.
    as_dense(chains::run(100, 1000, 500, 250, false), "uncovered at the initial balance");
    as_dense(chains::run(100, 1000, 500, 250, false, 200), "table maximum 2.00");
    as_dense(chains::run(100, 1000, 300, 3000, false, 300), "table maximum 3.00");
    as_dense(chains::run(100, 1000, 300, 3000, true, 300), "la partage, table maximum 3.00");
    relative_at_la_partage(chains::run(100, 1000, 8000, 300, true, 100), "la partage, 4.7e-8");
    relative_at_la_partage(chains::run(100, 1000, 10000, 200, true, 300), "la partage, 3.7e-4");
    relative_at_la_partage(chains::run(100, 10000, 30000, 5000, true, 300),
                           "la partage, 7.4e-9");
    relative_at_la_partage(chains::run(100, 2000, 40000, 300, true), "la partage, 5.3e-4");
    chain_in_order(chains::run(30, 1000, 300, 400, false), "steps of 0.30");
    chain_in_order(chains::run(1, 300, 150, 150, false), "steps of 0.01");
    pinned();
    residual_keeps_its_allowance();
    residual_sums_as_one_pass(chains::run(1, 5000, 2500, 2500, false), "steps of 0.01");
    residual_sums_as_one_pass(chains::run(2, 6000, 3000, 3000, true), "la partage, steps of 0.02");
    return check::result("solver");
}
