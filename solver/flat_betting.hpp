// Flat betting: the run's first stake placed on every spin, with the run's
// own stop tests and a zero losing the stake.
#pragma once

#include <cstdint>
#include <optional>

#include "chain.hpp"
#include "solver.hpp"

namespace tervik::solver {

// How far flat betting's run is from its two ends, in stakes: the losses
// more than wins that leave the stake uncovered, and the wins more than
// losses that reach the goal. Nothing for a run that starts at the goal,
// cannot bet or stakes nothing.
struct FlatWalk {
    std::int64_t stake, losses, wins;
};
std::optional<FlatWalk> flat_walk(const Rules& rules);

// The chance that staking rules.levels[0].stake on every spin from
// rules.start reaches rules.goal before the balance falls below that
// level's floor: 1 for a run that starts at the goal, 0 for one that cannot
// bet or a stake of nothing, else the gambler's ruin of the losses in a row
// that stop it and the wins in a row that reach the goal. The rules' la
// partage and table maximum play no part.
double flat_betting(const Rules& rules);

// Flat betting's run in full, as the solve gives a run: its two ends with
// their chances, its expected spins 37 (losses - (losses + wins) p) and
// amount staked, p the chance above. Each chance is within error_bound, the
// expected spins within 37 (losses + wins) error_bound. Throws NotPrecise
// for a stake of nothing, a run that never ends.
Odds flat_odds(const Rules& rules);

}  // namespace tervik::solver
