// The size of a chain's complete factors in the balance order, found from
// their structure alone, before any chance is worked out: so a solve can
// tell whether they fit and pay before it builds them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "budget.hpp"
#include "chain.hpp"

namespace tervik::solver {

// The entries of the complete factors of the chain in its own order, when
// they hold at most `most_entries` and take at most `work_per_state`
// operations a state (an entry each, and each entry an eliminated row
// passes on), else nullopt. The count stops as soon as either is passed, or
// once the rows so far take more than that a state: in the balance order a
// row ties to more states the higher its balance, so the rest would take
// as much. So it costs at most about `work_per_state` a state itself.
// Its memory is taken from `budget` and given back on return; `poll` is
// called every so often and may throw.
std::optional<std::size_t> balance_order_fill(const Chain& chain, std::size_t most_entries,
                                              std::size_t work_per_state, Budget& budget,
                                              const std::function<void()>& poll);

}  // namespace tervik::solver
