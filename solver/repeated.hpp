// Repeated runs: the total profit of a player who plays the same run k
// times over, each from the same balance, for every k up to `runs`.
//
// The totals lie on a lattice: multiples of the greatest common divisor of
// the possible profits. The distribution after k runs is that after k - 1
// convolved with one run's, exactly as a sum of products of chances, never
// a difference; each step rounds every chance by at most a factor
// (1 + u)^m, m the number of profits. Far tails are dropped while the mass
// they hold stays below 2^-60 a run, and that mass is counted.
//
// Precision guarantee: with one run's chances within `error_bound` of the
// exact ones in total (the l1 distance), the chance of any set of totals
// after k <= runs runs is within the returned error_bound: k error_bound
// (1 + error_bound)^(k - 1) for the inputs, (1 + u)^(k m) - 1 for the
// rounding, and the mass dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "solver.hpp"

namespace tervik::solver {

struct RepeatedRuns {
    std::int64_t step = 1;  // cents between two totals
    // [k - 1]: the chance that the total after k runs is above 0.
    std::vector<double> ahead;
    // After `runs` runs: chances[i] is that of the total (least + i) * step.
    std::int64_t least = 0;
    std::vector<double> chances;
    double error_bound = 0.0;
};

// `profits`: each profit of one run in cents with its chance. Takes its
// memory from a budget of limits.max_memory; refuses with TooMuchMemory.
RepeatedRuns repeated_runs(const std::vector<std::pair<std::int64_t, double>>& profits,
                           double error_bound, std::size_t runs, const Limits& limits,
                           const std::function<void()>& poll);

}  // namespace tervik::solver
