// The solver's answers as the module's result objects, amounts in the run's
// own numbers: ints where every balance of the run is one, else floats.
#pragma once

#include <cstdint>

#include "best_play.hpp"
#include "refs.hpp"
#include "solver.hpp"
#include "state.hpp"

namespace tervik::odds {

// Whole cents as the run's own number.
capi::Ref amount(std::int64_t cents, bool whole_units);

capi::Ref odds_result(const ModuleState& st, const solver::Odds& odds, bool whole_units);
capi::Ref best_result(const ModuleState& st, const solver::BestPlay& best, bool whole_units);

}  // namespace tervik::odds
