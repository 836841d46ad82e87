// The odds of small runs against a dense solve of the same run, its states
// enumerated here straight from the rules: the chance of the goal, the
// expected spins and final balance, and the chance of every final balance.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
#include "check.hpp"
#include "progression.hpp"
#include "solver.hpp"

namespace {

namespace solver = tervik::solver;
namespace progression = tervik::progression;

const auto kNoPoll = [] {};
constexpr solver::Limits kRoomy{100000, std::size_t{1} << 30};

struct Dense {
    double probability = 0, expected_spins = 0, expected_final_balance = 0;
    std::map<std::int64_t, double> finals;
};

// Every state (balance, counter) the run reaches, its visits from a dense
// solve of (I - Q)^T y = e_start, and what the visits carry to the ends.
Dense dense_odds(const solver::Rules& r) {
    using State = std::pair<std::int64_t, std::int64_t>;
    const auto bets = [&](State s) {
        return s.first < r.goal && s.first >= r.levels[progression::level(s.second)].floor;
    };
    struct Move {
        State to;
        int weight;
    };
    const auto moves = [&](State s) {
        const solver::Level& l = r.levels[progression::level(s.second)];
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
    long double goal = 0, spins = 0, balance = 0;
    std::map<std::int64_t, long double> finals;
    for (std::size_t i = 0; i < n; ++i) {
        spins += y[i];
        for (const Move& m : moves(states[i])) {
            if (bets(m.to)) continue;
            const long double chance = y[i] * m.weight / 37.0L;
            finals[m.to.first] += chance;
            balance += chance * m.to.first;
            if (m.to.first >= r.goal) goal += chance;
        }
    }
    d.probability = static_cast<double>(goal);
    d.expected_spins = static_cast<double>(spins);
    d.expected_final_balance = static_cast<double>(balance);
    for (const auto& [b, chance] : finals) d.finals[b] = static_cast<double>(chance);
    return d;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

void as_dense(const solver::Rules& rules, const std::string& what) {
    const solver::Odds o = solver::solve(rules, kRoomy, kNoPoll);
    const Dense d = dense_odds(rules);
    check::that(o.error_bound > 0 && o.error_bound <= solver::kRequiredPrecision, what + ": bound");
    const double tolerance = o.error_bound + 1e-13;
    check::that(near(o.probability, d.probability, tolerance),
                what + ": probability " + check::hex(o.probability) + " against " +
                    check::hex(d.probability));
    check::that(near(o.expected_spins, d.expected_spins, 1e-10 * d.expected_spins),
                what + ": spins");
    check::that(near(o.expected_final_balance, d.expected_final_balance,
                     1e-10 * d.expected_final_balance),
                what + ": final balance");
    std::map<std::int64_t, double> finals;
    for (const auto& [outcome, chance] : o.finals) {
        finals[outcome.balance] += chance;
        check::that(outcome.won() == (outcome.balance >= rules.goal), what + ": won");
    }
    bool same = finals.size() == d.finals.size();
    for (const auto& [balance, chance] : d.finals) same &= near(finals[balance], chance, tolerance);
    check::that(same, what + ": final balances");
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

}  // namespace

int main() {
    as_dense(chains::run(100, 1000, 500, 500, false), "steps of 1.00");
    as_dense(chains::run(30, 1000, 300, 400, false), "steps of 0.30");
    as_dense(chains::run(100, 1000, 500, 500, true), "la partage, steps of 1.00");
    as_dense(chains::run(4, 1000, 50, 50, true), "la partage, steps of 0.04");
    chain_in_order(chains::run(30, 1000, 300, 400, false), "steps of 0.30");
    chain_in_order(chains::run(1, 300, 150, 150, false), "steps of 0.01");
    pinned();
    return check::result("solver");
}
