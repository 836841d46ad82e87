/*
 * Each function here is one pass over `odds.finals` that leaves the odds as they are. One groups
 * the ends by sorting them on balance, the other two add chances into double-double sums picked by
 * label or by `above_initial`. Nothing is normalised.
 */
#include "outcome_chances.hpp"

#include <algorithm>

#include "double_double.hpp"

namespace tervik::solver {

std::vector<std::pair<std::int64_t, double>> balance_chances(const Odds& odds) {
    std::vector<std::pair<std::int64_t, double>> ends;
    for (const auto& [outcome, chance] : odds.finals) ends.emplace_back(outcome.balance, chance);
    std::sort(ends.begin(), ends.end());
    std::vector<std::pair<std::int64_t, double>> merged;
    // Sorting has put equal balances side by side, so comparing with the last merged entry is
    // enough: (500, 0.25), (500, 0.5), (700, 0.25) become (500, 0.75), (700, 0.25).
    for (const auto& [balance, chance] : ends) {
        if (merged.empty() || merged.back().first != balance)
            merged.emplace_back(balance, chance);
        else
            merged.back().second += chance;
    }
    return merged;
}

std::array<double, kLabels> label_chances(const Odds& odds) {
    // summed as the solve sums the chance of the goal
    DoubleDoubleSum sum[kLabels];
    for (const auto& [outcome, chance] : odds.finals)
        sum[static_cast<int>(outcome.label)].add(chance);
    std::array<double, kLabels> chances;
    for (int l = 0; l < kLabels; ++l) chances[l] = sum[l].value();
    return chances;
}

double profit_chance(const Odds& odds) {
    DoubleDoubleSum sum;
    for (const auto& [outcome, chance] : odds.finals)
        if (outcome.above_initial) sum.add(chance);
    return sum.value();
}

}  // namespace tervik::solver
