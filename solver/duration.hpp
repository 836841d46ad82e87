// How long a run lasts: the chance that it has ended within n spins, for
// every n up to a chosen quantile, by stepping the chain's distribution
// forward one spin at a time.
//
// Precision guarantee: every chance stepped forward is a sum of products of
// chances, never a difference, so each step rounds every state's chance by
// at most a factor (1 + u)^(d + 1), d the most moves into one state (its
// weight rounded to a double, the product, and d - 1 adds). After n steps
// each chance is within (1 + u)^(n (d + 1)) - 1 of its own value, relatively;
// the chance still going is their sum in double-double, and the chance of
// having ended one less that. `error_bound` holds for every entry.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "chain.hpp"
#include "solver.hpp"

namespace tervik::solver {

struct Duration {
    // [n]: the chance that the run has ended within n spins, up to and
    // including the first n where it reaches `up_to` (or `max_spins`).
    std::vector<double> ended;
    std::size_t states = 0;
    double error_bound = 0.0;
    bool complete = true;  // false when max_spins stopped it before up_to
};

// Steps `chain` forward; its arrays are the caller's, the two distributions
// and the curve are taken from `budget`.
Duration step_forward(const Chain& chain, double up_to, std::size_t max_spins, Budget& budget,
                      const std::function<void()>& poll);

// The run of `rules`, its chain built within `limits`.
Duration duration(const Rules& rules, const Limits& limits, double up_to, std::size_t max_spins,
                  const std::function<void()>& poll);

// The least n with ended[n] >= q, or ended.size() when there is none.
std::size_t quantile(const Duration& d, double q);

}  // namespace tervik::solver
