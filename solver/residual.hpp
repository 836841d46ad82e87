// The visits of a run's states, in double-double, and the exact residual
// that bounds their error: the part of the solve whose bound the rest rests on.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "chain.hpp"
#include "double_double.hpp"
#include "moves_in.hpp"

namespace tervik::solver {

// The visits, in double-double: refinement drives the residual far below
// what rounding y to doubles alone would leave, about 1e-16 times the
// expected number of spins.
struct Visits {
    std::vector<double> hi, lo;
    double bound = 0.0;  // ||r||_1 of the residual, once worked out

    explicit Visits(std::vector<double> y) : hi(std::move(y)), lo(hi.size(), 0.0) {}
    void correct(const std::vector<double>& by) {
        for (std::size_t i = 0; i < hi.size(); ++i) {
            DoubleDoubleSum sum{hi[i], lo[i]};
            sum.add(by[i]);
            hi[i] = sum.hi;
            lo[i] = sum.lo;
        }
    }
    void add_to(DoubleDoubleSum& acc, double factor, std::size_t i) const {
        acc.add_product(factor, hi[i]);
        acc.add_product(factor, lo[i]);
    }
    // sum |y|, about the expected number of spins.
    double magnitude() const {
        double sum = 0.0;
        for (std::size_t i = 0; i < hi.size(); ++i) sum += std::abs(hi[i]) + std::abs(lo[i]);
        return sum;
    }
};

// r = e_start - (I - Q)^T y, times 37, each entry exact but for its last
// rounding; returns ||r||_1 with every rounding it can hide added.
// The states are split over threads; `poll` is called every so often.
double residual(const Chain& chain, const MovesIn& in, const Visits& y, std::vector<double>& r37,
                const std::function<void()>& poll);

// The least bound residual() gives for y, however small its residual: what
// rounding may hide in it. Refinement cannot go below it.
double least_bound(const Visits& y);

}  // namespace tervik::solver
