// Why a run cannot be solved, thrown by the solver's parts and turned into
// the module's errors by its binding.
#pragma once

#include <cstddef>

namespace tervik::solver {

struct TooManyStates {  // more states than the caller allows
    std::size_t limit;
    std::size_t at_most;  // what the balances and counters could hold at most
};
struct TooMuchMemory {  // the solve would take more than the caller allows
    std::size_t states, bytes, limit;
    bool searching = false;  // refused in the state search, with `states` found so far
};
// Work aside and the rest would pass the limit together, though either
// alone would not: never a refusal of the solve, which does the two in turn.
struct Crowded {};
struct NotPrecise {  // the chain is too ill-conditioned for the precision promised
    double bound;
};

}  // namespace tervik::solver
