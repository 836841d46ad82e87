// Right-preconditioned BiCGSTAB for A x = b, A and the preconditioner given
// as callables, for a correction that exact residuals then refine: only
// how fast it gets there depends on the preconditioner, never the answer.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace tervik::solver {

// The vectors of n doubles a solve holds besides b.
constexpr std::size_t kBicgstabVectors = 6;

// Overwrites b with an x from x = 0 whose residual b - A x is at most
// `reduction` times b in the 2-norm, or with the x reached after `most`
// steps; returns whether it got there. multiply(x, out) sets out = A x;
// precondition(z) overwrites z with about A^-1 z; `poll` runs every step.
template <class Multiply, class Precondition, class Poll>
bool bicgstab(const Multiply& multiply, const Precondition& precondition, std::vector<double>& b,
              double reduction, int most, const Poll& poll) {
    const std::size_t n = b.size();
    auto dot = [n](const std::vector<double>& u, const std::vector<double>& w) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += u[i] * w[i];
        return sum;
    };
    std::vector<double> r = std::move(b), shadow = r, p(n, 0.0), v(n, 0.0), z(n), t(n), x(n, 0.0);
    const double goal = reduction * std::sqrt(dot(r, r));
    double rho = 1.0, alpha = 1.0, omega = 1.0;
    bool reached = false;
    for (int step = 0; step < most; ++step) {
        if (std::sqrt(dot(r, r)) <= goal) {
            reached = true;
            break;
        }
        const double rho_next = dot(shadow, r);
        if (rho_next == 0.0 || omega == 0.0) break;
        const double beta = rho_next / rho * (alpha / omega);
        rho = rho_next;
        for (std::size_t i = 0; i < n; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
        z = p;
        precondition(z);
        multiply(z, v);
        const double sv = dot(shadow, v);
        if (sv == 0.0) break;
        alpha = rho / sv;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += alpha * z[i];
            r[i] -= alpha * v[i];
        }
        z = r;
        precondition(z);
        multiply(z, t);
        const double tt = dot(t, t);
        omega = tt > 0.0 ? dot(t, r) / tt : 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += omega * z[i];
            r[i] -= omega * t[i];
        }
        poll();
    }
    reached = reached || std::sqrt(dot(r, r)) <= goal;
    b = std::move(x);
    return reached;
}

}  // namespace tervik::solver
