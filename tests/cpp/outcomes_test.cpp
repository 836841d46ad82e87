// What the module reads off a run besides the solve itself: flat betting's
// chance against a dense solve of the walk, and the chances of the final
// balances, the labels and a profit summed from a run's ends.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "chains.hpp"
#include "check.hpp"
#include "flat_betting.hpp"
#include "outcome_chances.hpp"
#include "solver.hpp"

namespace {

namespace solver = tervik::solver;

// The walk of one stake from start, by a dense solve over its balances:
// it bets while the balance is below goal and at least floor.
double dense_flat(std::int64_t start, std::int64_t goal, std::int64_t floor, std::int64_t stake) {
    std::vector<std::int64_t> balances;
    for (std::int64_t b = start; b >= floor; b -= stake) balances.insert(balances.begin(), b);
    for (std::int64_t b = start + stake; b < goal; b += stake) balances.push_back(b);
    const std::size_t n = balances.size();
    // x = Q x + chance of winning at once
    chains::Matrix a(n, std::vector<long double>(n, 0));
    std::vector<long double> b(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        a[i][i] = 1;
        if (i + 1 < n) a[i][i + 1] -= 18.0L / 37;
        else b[i] = 18.0L / 37;
        if (i > 0) a[i][i - 1] -= 19.0L / 37;
    }
    const std::size_t at_start = static_cast<std::size_t>((start - balances[0]) / stake);
    return static_cast<double>(chains::dense_solve(a, b)[at_start]);
}

solver::Rules flat_rules(std::int64_t start, std::int64_t goal, std::int64_t floor,
                         std::int64_t stake) {
    solver::Rules r;
    r.start = start;
    r.goal = goal;
    r.levels.push_back({.stake = stake, .floor = floor});
    return r;
}

void flat_betting() {
    struct Case {
        std::int64_t start, goal, floor, stake;
        const char* what;
    };
    for (const Case& c : {
             Case{1000, 1500, 600, 100, "goal and floor on whole stakes"},
             Case{1000, 1450, 650, 100, "goal and floor between stakes"},
             Case{1000, 1100, 1000, 100, "one spin each way"},
             Case{1000, 1001, 1000, 7, "a goal one cent away"},
             Case{1003, 1500, 400, 30, "steps of 0.30"},
         }) {
        const double got = solver::flat_betting(flat_rules(c.start, c.goal, c.floor, c.stake));
        const double want = dense_flat(c.start, c.goal, c.floor, c.stake);
        check::that(std::fabs(got - want) <= 1e-14, std::string(c.what) + ": " + check::hex(got) +
                                                        " against " + check::hex(want));
    }
    check::that(solver::flat_betting(flat_rules(1500, 1500, 600, 100)) == 1.0, "at the goal");
    check::that(solver::flat_betting(flat_rules(1000, 1500, 1001, 100)) == 0.0, "below the floor");
    check::that(solver::flat_betting(flat_rules(1000, 1500, 600, 0)) == 0.0, "a stake of nothing");
}

void chances_of_ends() {
    using solver::Label;
    solver::Odds odds;
    odds.finals = {
        {{1500, Label::won, true}, 0.25},   {{900, Label::lost, false}, 0.125},
        {{1200, Label::table_limit, true}, 0.0625}, {{900, Label::tied, false}, 0.5},
        {{1000, Label::tied, false}, 0.0625},
    };
    const auto balances = solver::balance_chances(odds);
    const std::vector<std::pair<std::int64_t, double>> want{
        {900, 0.625}, {1000, 0.0625}, {1200, 0.0625}, {1500, 0.25}};
    check::that(balances == want, "one balance under two labels summed, ascending");
    const auto labels = solver::label_chances(odds);
    check::that(labels[0] == 0.25 && labels[1] == 0.125 && labels[2] == 0.0625 &&
                    labels[3] == 0.5625,
                "each label's chance, in the order of the labels");
    check::that(solver::profit_chance(odds) == 0.3125, "profit above the initial balance");
    const solver::Odds none;
    check::that(solver::label_chances(none) == std::array<double, solver::kLabels>{},
                "every label present with nothing to sum");

    // A solved run: its labels and its balances each share out the whole.
    const solver::Odds run = solver::solve(chains::run(100, 1000, 500, 500, true),
                                           {100000, std::size_t{1} << 30}, [] {});
    double by_label = 0, by_balance = 0;
    for (double c : solver::label_chances(run)) by_label += c;
    for (const auto& [balance, c] : solver::balance_chances(run)) by_balance += c;
    const double tolerance = run.error_bound + 1e-15;
    check::that(std::fabs(by_label - 1) <= tolerance && std::fabs(by_balance - 1) <= tolerance,
                "a solved run's ends add up to one");
    check::that(std::fabs(solver::label_chances(run)[0] - run.probability) <= 1e-16,
                "\"Won\" is the chance of the goal");
}

}  // namespace

int main() {
    flat_betting();
    chances_of_ends();
    return check::result("outcomes");
}
