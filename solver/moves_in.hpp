// The chain's moves by the state they lead to: so the sums into each state
// (a product with M^T, a residual) are worked out state by state, each sum
// its own, and the states can be split over threads. A state's moves are
// kept in the order of the states they leave, and of their places there,
// so each sum takes its terms in the order a pass over the moves from
// state 0 on would.
#pragma once

#include <cstdint>
#include <functional>

#include "budget.hpp"
#include "chain.hpp"

namespace tervik::solver {

struct MovesIn {
    // The moves into state i are from[start[i]] .. from[start[i + 1] - 1],
    // the states they leave, with their weights.
    CountedVector<std::uint32_t> start;
    CountedVector<std::int32_t> from;
    CountedVector<std::uint8_t> weight;

    // Its memory is taken from `budget`; `poll` may throw.
    MovesIn(const Chain& chain, Budget& budget, const std::function<void()>& poll);
};

}  // namespace tervik::solver
