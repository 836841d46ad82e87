// The best chance any strategy of even-money bets has of reaching the goal:
// the optimum over every way of sizing the stakes, found by policy
// iteration over the balance.
//
// The game: a balance in whole cents, stakes whole multiples of `unit`, at
// most `max_stake` and never more than the balance above `floor`; a stake
// wins on 18 of 37 pockets, and at la partage a zero gives back half the
// stake, an odd half cent kept by the table (rounded up, it would make a
// stake of one cent a fair bet), or with `live_refunds` what the live run
// gives back, round(0.5 * stake, 2), so that its chance compares with ours.
// A stationary strategy is optimal among all strategies, and every strategy
// ends with certainty, so the optimum is the one fixed point of the Bellman
// equation.
//
// Precision guarantee: with V the values held (double-double) and H a
// function with H >= 1 + E_s[H(next)] for every stake s (H(y) = 37 y (2N -
// y) / (36 unit^2), y and N the balance and the goal above the floor, or
// 37 y / d where every stake loses at least d / 37 on average), V + eps H
// is above the optimum when every stake gains at most eps over V, and V -
// rho H below the chance of the strategy found when it falls short of V by
// at most rho. Both are checked on every state and stake, and error_bound
// is max(eps, rho) H(start) with every rounding added: a run of stakes at
// once where a bound on the values (the largest held at or below each
// balance, or how evenly they rise on the two sides) shows every one of
// them to lose, all the stakes but the one held and the few that came
// nearest it at a balance where that one leads the others by more than the
// values have moved since they were searched, one at a time elsewhere.
#pragma once

#include <cstdint>
#include <functional>

#include "solver.hpp"

namespace tervik::solver {

// A table and a player's limits, in cents.
struct Game {
    std::int64_t start = 0;      // the balance
    std::int64_t goal = 0;       // least balance that has reached the goal
    std::int64_t floor = 0;      // least balance a stake may leave
    std::int64_t unit = 1;       // every stake is a whole multiple of it
    std::int64_t max_stake = 0;  // the largest stake the table takes
    bool la_partage = false;
    bool live_refunds = false;
};

struct BestPlay {
    double probability = 0.0;
    std::int64_t first_stake = 0;  // cents; 0 when there is no stake to place
    std::size_t states = 0;
    double error_bound = 0.0;
};

// `poll` is called every so often and may throw to abandon the work. Throws
// TooManyStates, TooMuchMemory and NotPrecise as the solve does.
BestPlay best_play(const Game& game, const Limits& limits, const std::function<void()>& poll);

}  // namespace tervik::solver
