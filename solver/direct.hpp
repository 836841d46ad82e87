// The complete factors of a run without refunds, where they fit in the
// budget and pay against the iterative solve, found from their structure
// before any chance is worked out.
#pragma once

#include <functional>
#include <optional>

#include "budget.hpp"
#include "chain.hpp"
#include "parallel.hpp"
#include "sparse_lu.hpp"

namespace tervik::solver {

// Whether the complete factors fit in what is left of the budget and cost
// at most so many operations a state, counted alone.
bool worth_factoring(const Chain& chain, Budget& budget, const std::function<void()>& poll);

// The complete factors into `lu` (empty) where worth_factoring() finds they
// pay and they fit, the very factors built after it; else `lu` stays empty.
// The count runs on a kept thread of `threads` while the factors are built
// here, and they are given up as soon as it answers no; where the two
// together would pass the budget, though each alone would not, each runs
// again alone. `poll` is called on this thread only, and may throw: both
// then stop, and all they took is given back.
void factor_where_paying(const Chain& chain, Budget& budget, KeptThreads& threads,
                         const std::function<void()>& poll, std::optional<SparseLU>& lu);

}  // namespace tervik::solver
