// A double-double accumulator: sums of products of doubles with small
// integers kept to about 106 bits.
#pragma once

#include <cmath>

namespace tervik::solver {

// 2^-52, twice the relative rounding u = 2^-53 of one double operation.
inline constexpr double kUlp = 0x1p-52;

struct DoubleDoubleSum {
    double hi = 0.0, lo = 0.0;

    void add(double a) {
        const double s = hi + a;
        const double v = s - hi;
        const double e = (hi - (s - v)) + (a - v);
        const double t = lo + e;
        hi = s + t;
        lo = t - (hi - s);
    }
    void add_product(double a, double b) {
        const double p = a * b;
        add(p);
        add(std::fma(a, b, -p));
    }
    double value() const { return hi + lo; }
};

}  // namespace tervik::solver
