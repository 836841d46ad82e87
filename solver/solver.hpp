// The exact odds of a run: the chance that it reaches the goal, its
// expected length and final balance, and the chance of every final balance.
//
// Method: the expected number of visits y to every state where the run
// bets solves y^T (I - Q) = e_start^T. It is solved by sparse LU factors,
// the states taken in minimum-degree order and the densely tied rest
// finished as one dense block (sparse_lu.hpp); or by BiCGSTAB
// preconditioned by incomplete factors (krylov.hpp): without refunds where
// a count of the complete factors' structure (fill.hpp) shows that they
// would not fit or would cost more than a few hundred operations a state,
// at la partage where the refunds make them slow (unless the chance found
// is too small for refinement to bound it relatively). Either way y is
// then improved by iterative refinement against residuals worked out in
// double-double arithmetic on the matrix 37 (I - Q), whose entries are
// small integers: so the residual r is that of the exact chain (chances
// 18/37, 19/37, 1/37), not of rounded chances.
//
// Precision guarantee: for any set S of outcomes, the chance of ending in S
// is y^T b_S with b_S = R 1_S, and its error is r^T (I - Q)^-1 b_S, where
// (I - Q)^-1 b_S is itself a vector of chances. So every chance (the goal,
// each final balance) is within ||r||_1 of the exact value, and the whole
// distribution within ||r||_1 in total variation. `error_bound` is ||r||_1
// plus what rounding the residual and the sums can add; the solve fails with
// NotPrecise rather than return one above kRequiredPrecision.
// `probability_bound` is ||r||_1 plus the rounding of the goal's own sums,
// relative to them: for a small chance refined far enough, a relative bound.
// The expected number of spins is within error_bound times the largest
// expected number of spins from any state, the expected amount staked
// within error_bound times the largest expected amount staked from any
// state, and the expected final balance within error_bound times the
// largest final balance in absolute value.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "chain.hpp"

namespace tervik::solver {

constexpr double kRequiredPrecision = 1e-12;

struct Limits {
    std::size_t max_states;
    std::size_t max_memory;  // bytes
};

struct Odds {
    double probability = 0.0;
    double expected_spins = 0.0;
    double expected_final_balance = 0.0;  // in cents
    double expected_staked = 0.0;         // in cents, all the stakes of a run
    std::vector<std::pair<Outcome, double>> finals;
    std::size_t states = 0;
    double error_bound = 0.0;
    // A bound on the error of `probability` alone, at most error_bound: the
    // same residual's, with the rounding of the goal's own sums, so where
    // the visits are refined far enough it is relative to a small chance.
    double probability_bound = 0.0;
    // The chance of the goal is below probability_bound, and nothing tighter
    // holds for it: it may have no right digit at all. The complete factors'
    // sums take no subtraction, so their small chances come out right to
    // their last digits, and leave this false; the iterative solve's do not.
    bool below_bound = false;
};

// `poll` is called every so often and may throw to abandon the solve.
Odds solve(const Rules& rules, const Limits& limits, const std::function<void()>& poll);

}  // namespace tervik::solver
