// Flat betting: the run's first stake placed on every spin, with the run's
// own stop tests and a zero losing the stake.
#pragma once

#include "chain.hpp"

namespace tervik::solver {

// The chance that staking rules.levels[0].stake on every spin from
// rules.start reaches rules.goal before the balance falls below that
// level's floor: 1 for a run that starts at the goal, 0 for one that cannot
// bet or a stake of nothing, else the gambler's ruin of the losses in a row
// that stop it and the wins in a row that reach the goal. The rules' la
// partage and table maximum play no part.
double flat_betting(const Rules& rules);

}  // namespace tervik::solver
