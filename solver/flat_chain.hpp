// Flat betting's run as a chain: the stake never changes, so the balance
// alone is the state, and the run ends `losses` losses more than wins below
// the start or `wins` wins more above it.
#pragma once

#include <cstdint>

#include "chain.hpp"

namespace tervik::solver {

// losses >= 1 and wins >= 1; throws TooManyStates beyond max_states.
Chain flat_chain(std::int64_t start, std::int64_t stake, std::int64_t losses, std::int64_t wins,
                 std::size_t max_states);

}  // namespace tervik::solver
