/*
 * Measures the run's distance to its two stopping balances in whole stakes, then takes the chance
 * of reaching the goal from a closed formula, with no chain built. The bare chance and the full
 * odds both start from that walk, and each settles for itself the runs that have none. Otherwise
 * the ends, spins and amount staked all follow from that one chance.
 */
#include "flat_betting.hpp"

#include <cstdint>
#include <limits>

#include "gamblers_ruin.hpp"

namespace tervik::solver {

std::optional<FlatWalk> flat_walk(const Rules& rules) {
    const Level& flat = rules.levels[0];
    if (rules.start >= rules.goal || rules.start < flat.floor || flat.stake == 0) return {};
    // Losses round down plus one, since a balance equal to the floor still bets; wins round up,
    // since the last may overshoot the goal. From 105 with floor 10, stake 10 and goal 200, both
    // are 10, ending at 5 or 205.
    return FlatWalk{flat.stake, (rules.start - flat.floor) / flat.stake + 1,
                    (rules.goal - rules.start + flat.stake - 1) / flat.stake};
}

double flat_betting(const Rules& rules) {
    if (rules.start >= rules.goal) return 1.0;
    // A stake that rounds to nothing never gets anywhere.
    const std::optional<FlatWalk> walk = flat_walk(rules);
    return walk ? gamblers_ruin(walk->losses, walk->wins) : 0.0;
}

Odds flat_odds(const Rules& rules) {
    Odds odds;
    const std::optional<FlatWalk> walk = flat_walk(rules);
    auto above = [&](std::int64_t balance) { return balance >= rules.above_initial; };
    if (!walk) {
        const Level& flat = rules.levels[0];
        const bool reached = rules.start >= rules.goal;
        if (!reached && rules.start >= flat.floor)  // a stake of nothing, forever
            throw NotPrecise{std::numeric_limits<double>::infinity()};
        const bool at_initial =
            rules.start >= rules.at_initial && rules.start < rules.above_initial;
        const Label end = reached ? Label::won : at_initial ? Label::tied : Label::lost;
        odds.probability = reached ? 1.0 : 0.0;
        odds.expected_final_balance = static_cast<double>(rules.start);
        odds.finals.push_back({{rules.start, end, above(rules.start)}, 1.0});
        return odds;
    }
    const auto [stake, losses, wins] = *walk;
    const double p = gamblers_ruin(losses, wins);
    const std::int64_t top = rules.start + wins * stake, bottom = rules.start - losses * stake;
    odds.probability = p;
    odds.finals = {{{bottom, Label::lost, above(bottom)}, 1.0 - p},
                   {{top, Label::won, above(top)}, p}};
    odds.expected_final_balance =
        p * static_cast<double>(top) + (1.0 - p) * static_cast<double>(bottom);
    // A spin loses 1/37 of a stake on average, so the spins are 37 times the expected net loss in
    // stakes, losses (1 - p) - wins p.
    odds.expected_spins =
        kPockets * (static_cast<double>(losses) - static_cast<double>(losses + wins) * p);
    odds.expected_staked = static_cast<double>(stake) * odds.expected_spins;
    // The balances strictly between the two ends.
    odds.states = static_cast<std::size_t>(losses + wins - 1);
    // The ruin's few units in the last place, and 1 - p's rounding.
    odds.error_bound = 0x1p-49;
    odds.probability_bound = odds.error_bound;
    return odds;
}

}  // namespace tervik::solver
