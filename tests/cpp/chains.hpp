// Small runs for the solver's tests, in whole cents, and the dense linear
// algebra they are checked against.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chain.hpp"

namespace chains {

using tervik::solver::Level;
using tervik::solver::Rules;

constexpr std::int64_t kNoMaximum = INT64_MAX;

// A run betting `base` * 3**level from `start`, until `start + goal`, until
// the stake no longer fits above `start - loss`, or until it is above
// `maximum`. At la partage a zero gives back half the stake, a whole number
// of cents for an even base.
inline Rules run(std::int64_t base, std::int64_t start, std::int64_t goal, std::int64_t loss,
                 bool la_partage, std::int64_t maximum = kNoMaximum) {
    Rules r;
    r.start = start;
    r.goal = start + goal;
    r.at_initial = start;
    r.above_initial = start + 1;
    r.la_partage = la_partage;
    for (std::int64_t stake = base;; stake *= 3) {
        Level l;
        l.stake = stake;
        l.floor = start - loss + stake;
        l.within_max = stake <= maximum;
        l.over_max = !l.within_max;
        if (la_partage) {
            l.refund = stake / 2;
            l.refund_goal = r.goal;
            l.refund_floor_same_level = l.floor;
            l.refund_floor_next_level = start - loss + 3 * stake;
            l.refund_at_initial = r.at_initial;
            l.refund_above_initial = r.above_initial;
        }
        r.levels.push_back(l);
        if (l.floor >= r.goal || l.over_max) return r;
    }
}

using Matrix = std::vector<std::vector<long double>>;

// Solves A x = b by Gaussian elimination with partial pivoting.
inline std::vector<long double> dense_solve(Matrix a, std::vector<long double> b) {
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const long double f = a[i][k] / a[k][k];
            if (f == 0) continue;
            for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<long double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        long double s = b[k];
        for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

}  // namespace chains
