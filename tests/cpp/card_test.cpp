// The odds card's parts on small runs against what can be worked out by
// hand or by enumeration: how long a run lasts against every sequence of
// spins, repeated runs against a direct convolution in long double, the
// amount staked against the table's edge, and the best play under the live
// run's refunds.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "best_play.hpp"
#include "budget.hpp"
#include "chains.hpp"
#include "check.hpp"
#include "duration.hpp"
#include "flat_chain.hpp"
#include "progression.hpp"
#include "repeated.hpp"
#include "solver.hpp"

namespace {

namespace solver = tervik::solver;

const auto kNoPoll = [] {};
constexpr solver::Limits kRoomy{100000, std::size_t{1} << 30};

void live_refunds_give_a_cent_back() {
    // Stakes of one cent at most: the live run's refund rounds half a cent
    // up to the whole stake, so a zero is a push and the game a fair one,
    // 5 / 12 from 5 cents of 12; with the half cent kept, the table's edge
    // stays and the chance is below.
    solver::Game game{5, 12, 0, 1, 1, true, true};
    const solver::BestPlay live = solver::best_play(game, kRoomy, kNoPoll);
    check::that(std::fabs(live.probability - 5.0 / 12.0) <= live.error_bound + 1e-16,
                "a fair game: " + check::hex(live.probability));
    game.live_refunds = false;
    const solver::BestPlay kept = solver::best_play(game, kRoomy, kNoPoll);
    check::that(kept.probability < live.probability - 0.01, "the half cent kept");
    // Half of 3 cents is 1.5, which the float 0.015 holds just below: 1 cent
    // back either way, so from 3 cents to 6 with stakes of 3 both agree.
    const solver::Game three{3, 6, 0, 3, 3, true, true};
    solver::Game three_kept = three;
    three_kept.live_refunds = false;
    check::that(solver::best_play(three, kRoomy, kNoPoll).probability ==
                    solver::best_play(three_kept, kRoomy, kNoPoll).probability,
                "0.015 rounds down");
}

namespace progression = tervik::progression;

// ended[n] for n <= spins by every sequence of spins: win, loss, and at la
// partage a zero, each weighted by its chance.
std::vector<long double> ended_by_enumeration(const solver::Rules& r, std::size_t spins) {
    std::vector<long double> ended(spins + 1, 0);
    const std::function<void(std::int64_t, std::int64_t, std::size_t, long double)> play =
        [&](std::int64_t balance, std::int64_t counter, std::size_t n, long double p) {
            const solver::Level& l = r.levels[progression::level(counter)];
            if (!(balance < r.goal && balance >= l.floor)) {
                for (std::size_t m = n; m <= spins; ++m) ended[m] += p;
                return;
            }
            if (n == spins) return;
            const std::int64_t staked = balance - l.stake;
            play(staked + 2 * l.stake, progression::after_win(counter), n + 1, p * 18 / 37);
            play(staked, counter + 1, n + 1, p * (r.la_partage ? 18 : 19) / 37);
            if (r.la_partage) play(staked + l.refund, counter + 1, n + 1, p / 37);
        };
    play(r.start, 0, 0, 1);
    return ended;
}

void duration_against_every_sequence() {
    // in cents: base 2, 20 to +6 or -14, with and without refunds
    for (bool la_partage : {false, true}) {
        const solver::Rules r = chains::run(2, 20, 6, 14, la_partage);
        const solver::Duration d = solver::duration(r, kRoomy, 0.9, 1000, kNoPoll);
        const std::size_t spins = std::min<std::size_t>(d.ended.size() - 1, 14);
        const std::vector<long double> want = ended_by_enumeration(r, spins);
        for (std::size_t n = 0; n <= spins; ++n)
            check::that(std::fabs(d.ended[n] - want[n]) <= d.error_bound + 1e-18L,
                        "ended within " + std::to_string(n) + " spins");
        check::that(d.ended.back() >= 0.9 && d.ended[d.ended.size() - 2] < 0.9,
                    "stepped up to the quantile");
        check::that(d.error_bound < 1e-12, "bound " + check::hex(d.error_bound));
        check::that(solver::quantile(d, 0.9) == d.ended.size() - 1, "the 90% quantile");
    }
    // A run decided before its first spin has ended within 0 spins.
    const solver::Duration none = solver::duration(chains::run(2, 20, 0, 14, false), kRoomy, 0.5,
                                                   10, kNoPoll);
    check::that(none.ended.size() == 1 && none.ended[0] == 1.0, "no spin");
    // Flat betting from 3 losses or 2 wins away: ended within 2 spins is
    // 18/37 squared, the two wins in a row.
    solver::Budget budget(1 << 20);
    const solver::Chain flat = solver::flat_chain(100, 10, 3, 2, 100);
    const solver::Duration f = solver::step_forward(flat, 0.999, 10000, budget, kNoPoll);
    check::that(f.ended[1] == 0.0 && std::fabs(f.ended[2] - (18.0 / 37) * (18.0 / 37)) < 1e-15,
                "flat betting's two wins");
}

void repeated_runs_against_a_direct_convolution() {
    // Profits of 300 and -150 cents with a few others between: gcd 50.
    const std::vector<std::pair<std::int64_t, double>> one{
        {300, 0.55}, {-150, 0.3}, {-50, 0.1}, {100, 0.05}};
    const solver::RepeatedRuns rr = solver::repeated_runs(one, 0.0, 40, kRoomy, kNoPoll);
    check::that(rr.step == 50, "the lattice of 50 cents");
    std::map<std::int64_t, long double> total{{0, 1}};
    for (int k = 1; k <= 40; ++k) {
        std::map<std::int64_t, long double> next;
        for (const auto& [t, p] : total)
            for (const auto& [profit, q] : one) next[t + profit] += p * q;
        total.swap(next);
        long double ahead = 0;
        for (const auto& [t, p] : total)
            if (t > 0) ahead += p;
        check::that(std::fabs(rr.ahead[k - 1] - ahead) <= rr.error_bound,
                    "ahead after " + std::to_string(k));
    }
    long double worst = 0;
    for (const auto& [t, p] : total) {
        const std::int64_t i = t / 50 - rr.least;
        const double got = i >= 0 && i < static_cast<std::int64_t>(rr.chances.size())
                               ? rr.chances[static_cast<std::size_t>(i)]
                               : 0.0;
        worst = std::max(worst, std::fabs(got - p));
    }
    check::that(worst <= rr.error_bound && rr.error_bound < 1e-13, "the whole distribution");
    // The inputs' own error counts once a run.
    const solver::RepeatedRuns loose = solver::repeated_runs(one, 1e-14, 40, kRoomy, kNoPoll);
    check::that(loose.error_bound >= 40e-14, "the inputs' error");
}

void staked_at_the_tables_edge() {
    // Every spin loses a 37th of its stake on average, a 74th at la partage
    // with refunds of exact halves: so the expected loss is that share of
    // the expected amount staked.
    for (bool la_partage : {false, true}) {
        const solver::Rules r = chains::run(2, 60, 20, 40, la_partage);
        const solver::Odds odds = solver::solve(r, kRoomy, kNoPoll);
        const double loss = static_cast<double>(r.start) - odds.expected_final_balance;
        const double share = la_partage ? 74.0 : 37.0;
        check::that(std::fabs(loss - odds.expected_staked / share) < 1e-11 * odds.expected_staked,
                    std::string("the edge, la partage ") + (la_partage ? "on" : "off"));
    }
}

}  // namespace

int main() {
    duration_against_every_sequence();
    repeated_runs_against_a_direct_convolution();
    staked_at_the_tables_edge();
    live_refunds_give_a_cent_back();
    return check::result("card");
}
