// The order the factorisation eliminates the chain's states in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chain.hpp"

namespace tervik::odds {

// The states, first eliminated first: at la partage by minimum degree on the
// moves taken both ways, else the chain's own balance order. Throws TooMuchMemory when the elimination graph alone would take
// more than max_bytes; `poll` as for the factorisation.
std::vector<std::int32_t> elimination_order(const Chain& chain, std::size_t max_bytes,
                                            const std::function<void()>& poll);

}  // namespace tervik::odds
