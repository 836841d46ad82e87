// An iterative solve of the visits' equations, for chains whose complete
// factors would not fit: BiCGSTAB on M^T x = b, M = 37 (I - Q), preconditioned
// by incomplete factors of M. Its result is only a correction: the solver
// refines it against residuals worked out exactly, which alone decide the
// error bound.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "chain.hpp"
#include "moves_in.hpp"
#include "sparse_lu.hpp"

namespace tervik::solver {

// The vectors of n doubles a solve holds besides b: five, and one spare
// whose room the factors do not get, so that the factors a budget builds,
// and with them the answers' last bits, stay those they have been.
constexpr std::size_t kKrylovVectors = 6;

// Overwrites b with an x whose residual M^T x - b is at most `reduction`
// times b in the 2-norm, or with the x reached after `most` steps; `poll`
// is called every so often.
// The products and the sums over the states are split over threads.
void solve_iteratively(const Chain& chain, const MovesIn& in, const IncompleteLU& preconditioner,
                       std::vector<double>& b, double reduction, int most,
                       const std::function<void()>& poll);

}  // namespace tervik::solver
