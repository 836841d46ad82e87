/*
 * Lays the balances strictly between the two ends out in rising order, a stake apart, each with a
 * winning and a losing move.
 */
#include "flat_chain.hpp"

namespace tervik::solver {

Chain flat_chain(std::int64_t start, std::int64_t stake, std::int64_t losses, std::int64_t wins,
                 std::size_t max_states) {
    const std::int64_t n = losses + wins - 1;
    if (n > static_cast<std::int64_t>(max_states))
        throw TooManyStates{max_states, static_cast<std::size_t>(n)};
    Chain chain;
    chain.stride = 2;
    // outcomes[0] the goal, outcomes[1] the stake no longer covered.
    chain.outcomes = {{start + wins * stake, Label::won, true},
                      {start - losses * stake, Label::lost, false}};
    // State 0 is one loss from the end, so with losses = 3 the start is state 2.
    chain.start = static_cast<std::int32_t>(losses - 1);
    for (std::int64_t i = 0; i < n; ++i) {
        chain.balance.push_back(start + (i - chain.start) * stake);
        chain.counter.push_back(0);
        // A move that ends the run holds the complement of its outcome's index, which is negative:
        // ~0 is -1, ~1 is -2.
        chain.target.push_back(i + 1 < n ? static_cast<std::int32_t>(i + 1) : ~0);
        chain.target.push_back(i > 0 ? static_cast<std::int32_t>(i - 1) : ~1);
        chain.weight.push_back(18);
        chain.weight.push_back(19);
    }
    return chain;
}

}  // namespace tervik::solver
