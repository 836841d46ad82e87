#include "krylov.hpp"

#include <cmath>
#include <span>

#include "krylov_passes.hpp"
#include "parallel.hpp"

namespace tervik::solver {

void solve_iteratively(const Chain& chain, const MovesIn& in, const IncompleteLU& preconditioner,
                       std::vector<double>& b, double reduction, int most,
                       const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    // Right-preconditioned BiCGSTAB from x = 0: r is b - M^T x throughout.
    // Each product takes the sums over it in the same pass, and the update
    // of r the next step's shadow . r: the same sums, part by part, as
    // passes of their own would make, with fewer passes over the vectors.
    // z, each application of the factors, is their own float scratch: the
    // pass that makes its right-hand side rounds it there, and the product
    // and the update of x read it back, exactly, at half the bytes.
    const std::span<float> z = preconditioner.scratch();
    std::vector<double> r = std::move(b), shadow = r, p(n, 0.0), v(n, 0.0), t(n), x(n, 0.0);
    const auto [rr, rs] = summed<2>(n, poll, [&](std::size_t i, auto& s) {
        s[0] += r[i] * r[i];
        s[1] += shadow[i] * r[i];
    });
    const double goal = reduction * std::sqrt(rr);
    double rho = 1.0, alpha = 1.0, omega = 1.0, residual = goal + 1.0, rho_next = rs;
    for (int step = 0; step < most && residual > goal; ++step) {
        if (rho_next == 0.0 || omega == 0.0) break;
        const double beta = rho_next / rho * (alpha / omega);
        rho = rho_next;
        over_blocks(n, poll, [&](unsigned, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                z[i] = static_cast<float>(p[i] = r[i] + beta * (p[i] - omega * v[i]));
        });
        preconditioner.solve_scratch_transposed(poll);
        const double sv = summed<1>(n, poll, [&](std::size_t i, auto& s) {
            v[i] = product(in, z.data(), i);
            s[0] += shadow[i] * v[i];
        })[0];
        if (sv == 0.0) break;
        alpha = rho / sv;
        over_blocks(n, poll, [&](unsigned, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                x[i] += alpha * static_cast<double>(z[i]);
                z[i] = static_cast<float>(r[i] -= alpha * v[i]);
            }
        });
        preconditioner.solve_scratch_transposed(poll);
        const auto [tt, tr] = summed<2>(n, poll, [&](std::size_t i, auto& s) {
            t[i] = product(in, z.data(), i);
            s[0] += t[i] * t[i];
            s[1] += t[i] * r[i];
        });
        omega = tt > 0.0 ? tr / tt : 0.0;
        const auto [rr_next, rs_next] = summed<2>(n, poll, [&](std::size_t i, auto& s) {
            x[i] += omega * static_cast<double>(z[i]);
            r[i] -= omega * t[i];
            s[0] += r[i] * r[i];
            s[1] += shadow[i] * r[i];
        });
        residual = std::sqrt(rr_next);
        rho_next = rs_next;
    }
    b = std::move(x);
}

}  // namespace tervik::solver
