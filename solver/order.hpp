// The order the factorisation eliminates the chain's states in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "budget.hpp"
#include "chain.hpp"

namespace tervik::solver {

struct Order {
    CountedVector<std::int32_t> states;  // first eliminated first
    // From here on the states left are tied together so densely that they
    // are eliminated as one dense block; the chain's size when they never are.
    std::size_t dense_from;
};

// At la partage by minimum degree on the moves taken both ways, else the
// chain's own balance order; the order and the elimination graph are taken
// from `budget`, `poll` as for the factorisation.
Order elimination_order(const Chain& chain, Budget& budget, const std::function<void()>& poll);

}  // namespace tervik::solver
