#include "krylov.hpp"

#include <cmath>

namespace tervik::solver {
namespace {

// out = M^T x: each state keeps 37 x and passes its chances of x on.
void multiply(const Chain& chain, const std::vector<double>& x, std::vector<double>& out) {
    const std::size_t n = chain.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = kPockets * x[i];
    for (std::size_t j = 0; j < n; ++j) {
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[j * chain.stride + m];
            if (to >= 0) out[to] -= chain.weight[j * chain.stride + m] * x[j];
        }
    }
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

void solve_iteratively(const Chain& chain, const IncompleteLU& preconditioner, std::vector<double>& b,
                       double reduction, int most, const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    // Right-preconditioned BiCGSTAB from x = 0: r is b - M^T x throughout.
    std::vector<double> r = std::move(b), shadow = r, p(n, 0.0), v(n, 0.0), z(n), t(n), x(n, 0.0);
    const double goal = reduction * std::sqrt(dot(r, r));
    double rho = 1.0, alpha = 1.0, omega = 1.0;
    for (int step = 0; step < most && std::sqrt(dot(r, r)) > goal; ++step) {
        const double rho_next = dot(shadow, r);
        if (rho_next == 0.0 || omega == 0.0) break;
        const double beta = rho_next / rho * (alpha / omega);
        rho = rho_next;
        for (std::size_t i = 0; i < n; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
        z = p;
        preconditioner.solve_transposed(z, poll);
        multiply(chain, z, v);
        const double sv = dot(shadow, v);
        if (sv == 0.0) break;
        alpha = rho / sv;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += alpha * z[i];
            r[i] -= alpha * v[i];
        }
        z = r;
        preconditioner.solve_transposed(z, poll);
        multiply(chain, z, t);
        const double tt = dot(t, t);
        omega = tt > 0.0 ? dot(t, r) / tt : 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += omega * z[i];
            r[i] -= omega * t[i];
        }
        poll();
    }
    b = std::move(x);
}

}  // namespace tervik::solver
