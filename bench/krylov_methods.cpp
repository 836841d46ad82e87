// Krylov methods side by side on the iterative solve's two corrections,
// with the factors the solve builds under MIB MiB (the room the solve holds
// besides them held here too): each method from the first correction's
// right-hand side, 37 e_start, and from the exact residual one correction
// leaves, to the same reduction, the methods in turn round after round.
// Prints, for each, the applications of the factors and the products each
// correction takes, the reduction reached (of the true residual) and the
// bits of x, then the best and median times of the two corrections together
// against the first method's. Built by bench/krylov_methods.py. Usage:
// krylov_methods CENTS MIB ROUNDS METHOD... (CENTS as in krylov_steps).
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
#include "krylov.hpp"
#include "krylov_passes.hpp"
#include "moves_in.hpp"
#include "parallel.hpp"
#include "residual.hpp"
#include "sparse_lu.hpp"

using namespace tervik::solver;

namespace {

constexpr double kReduction = 1e-9;
constexpr int kMost = 120;  // applications at most

const std::function<void()> kPoll = [] {};

template <class Work>
void each(std::size_t n, const Work& work) {
    over_blocks(n, kPoll, [&](unsigned, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) work(i);
    });
}

// A pseudo-random value in [-1, 1) for (seed, i), made on the fly.
inline double shadow_of(std::uint64_t seed, std::size_t i) {
    std::uint64_t z = seed * 0x9e3779b97f4a7c15u + i * 0xbf58476d1ce4e5b9u + 0x94d049bb133111ebu;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
}

struct Ops {
    const MovesIn& in;
    const IncompleteLU& lu;
    std::size_t n;
    std::span<float> z;
    int apps = 0, products = 0;

    // z = P^-1 fill(i).
    template <class Fill>
    void precondition(const Fill& fill) {
        each(n, [&](std::size_t i) { z[i] = static_cast<float>(fill(i)); });
        lu.solve_scratch_transposed(kPoll);
        ++apps;
    }
    double az(std::size_t i) const { return product(in, z.data(), i); }
};

using Vec = std::vector<double>;

// BiCGSTAB as the solve has it, the shadow r0 or, for a seed from 1 on,
// made on the fly; `half` stops at the half step where it is enough
// already. Five vectors of n doubles besides b, four with a seed.
Vec bicgstab(Ops& o, const Vec& b, int shadow_kind, bool half) {
    const std::size_t n = o.n;
    Vec r = b, shadow, p(n, 0.0), v(n, 0.0), t(n), x(n, 0.0);
    if (shadow_kind == 0) shadow = r;
    auto sh = [&](std::size_t i) {
        return shadow_kind == 0 ? shadow[i] : shadow_of(static_cast<std::uint64_t>(shadow_kind), i);
    };
    const auto [rr, rs] = summed<2>(n, kPoll, [&](std::size_t i, auto& s) {
        s[0] += r[i] * r[i];
        s[1] += sh(i) * r[i];
    });
    const double goal = kReduction * std::sqrt(rr);
    double rho = 1.0, alpha = 1.0, omega = 1.0, residual = goal + 1.0, rho_next = rs;
    while (o.apps < kMost && residual > goal) {
        if (rho_next == 0.0 || omega == 0.0) break;
        const double beta = rho_next / rho * (alpha / omega);
        rho = rho_next;
        o.precondition([&](std::size_t i) { return p[i] = r[i] + beta * (p[i] - omega * v[i]); });
        const double sv = summed<1>(n, kPoll, [&](std::size_t i, auto& s) {
            v[i] = o.az(i);
            s[0] += sh(i) * v[i];
        })[0];
        ++o.products;
        if (sv == 0.0) break;
        alpha = rho / sv;
        const double ss = summed<1>(n, kPoll, [&](std::size_t i, auto& s) {
            x[i] += alpha * static_cast<double>(o.z[i]);
            o.z[i] = static_cast<float>(r[i] -= alpha * v[i]);
            s[0] += r[i] * r[i];
        })[0];
        if (half && std::sqrt(ss) <= goal) break;
        o.lu.solve_scratch_transposed(kPoll);
        ++o.apps;
        const auto [tt, tr] = summed<2>(n, kPoll, [&](std::size_t i, auto& s) {
            t[i] = o.az(i);
            s[0] += t[i] * t[i];
            s[1] += t[i] * r[i];
        });
        ++o.products;
        omega = tt > 0.0 ? tr / tt : 0.0;
        const auto [rr_next, rs_next] = summed<2>(n, kPoll, [&](std::size_t i, auto& s) {
            x[i] += omega * static_cast<double>(o.z[i]);
            r[i] -= omega * t[i];
            s[0] += r[i] * r[i];
            s[1] += sh(i) * r[i];
        });
        residual = std::sqrt(rr_next);
        rho_next = rs_next;
    }
    return x;
}

// IDR(s), biorthogonal (van Gijzen and Sonneveld), preconditioned on the
// right, its s shadow vectors made on the fly; kappa 0.7 for omega. It
// holds 2 s + 2 vectors besides b (x, G, U, t): IDR(2) fits the solve's
// room of six, IDR(4) would take ten.
template <int s>
Vec idr(Ops& o, const Vec& b) {
    const std::size_t n = o.n;
    Vec r = b, x(n, 0.0), t(n);
    std::array<Vec, s> G, U;
    for (auto& v : G) v.assign(n, 0.0);
    for (auto& v : U) v.assign(n, 0.0);
    auto P = [](int j, std::size_t i) { return shadow_of(100 + j, i); };
    double M[s][s] = {};
    for (int j = 0; j < s; ++j) M[j][j] = 1.0;
    double omega = 1.0;
    std::array<double, s + 1> f0 = summed<s + 1>(n, kPoll, [&](std::size_t i, auto& sums) {
        for (int j = 0; j < s; ++j) sums[j] += P(j, i) * r[i];
        sums[s] += r[i] * r[i];
    });
    double rr = f0[s];
    const double goal = kReduction * std::sqrt(rr);
    std::array<double, s> f;
    for (int j = 0; j < s; ++j) f[j] = f0[j];
    while (o.apps < kMost && std::sqrt(rr) > goal) {
        for (int k = 0; k < s && std::sqrt(rr) > goal; ++k) {
            // M(k:s, k:s) c = f(k:s), lower triangular.
            std::array<double, s> c{};
            for (int j = k; j < s; ++j) {
                double sum = f[j];
                for (int l = k; l < j; ++l) sum -= M[j][l] * c[l];
                c[j] = sum / M[j][j];
            }
            o.precondition([&](std::size_t i) {
                double v = r[i];
                for (int j = k; j < s; ++j) v -= c[j] * G[j][i];
                return v;
            });
            // U_k = U c + omega z, G_k = G c + omega A z, and P^T G_k.
            const auto m = summed<s>(n, kPoll, [&](std::size_t i, auto& sums) {
                const double az = o.az(i);
                double uk = omega * static_cast<double>(o.z[i]), gk = omega * az;
                for (int j = k; j < s; ++j) {
                    uk += c[j] * U[j][i];
                    gk += c[j] * G[j][i];
                }
                U[k][i] = uk;
                G[k][i] = gk;
                for (int j = 0; j < s; ++j) sums[j] += P(j, i) * gk;
            });
            ++o.products;
            // alpha_i so that P_i . G_k = 0 for i < k, then M(k:s, k).
            std::array<double, s> a{};
            for (int i = 0; i < k; ++i) {
                double sum = m[i];
                for (int l = 0; l < i; ++l) sum -= a[l] * M[i][l];
                a[i] = sum / M[i][i];
            }
            for (int j = k; j < s; ++j) {
                double sum = m[j];
                for (int l = 0; l < k; ++l) sum -= a[l] * M[j][l];
                M[j][k] = sum;
            }
            if (M[k][k] == 0.0) return x;
            const double beta = f[k] / M[k][k];
            rr = summed<1>(n, kPoll, [&](std::size_t i, auto& sums) {
                double gk = G[k][i], uk = U[k][i];
                for (int l = 0; l < k; ++l) {
                    gk -= a[l] * G[l][i];
                    uk -= a[l] * U[l][i];
                }
                G[k][i] = gk;
                U[k][i] = uk;
                r[i] -= beta * gk;
                x[i] += beta * uk;
                sums[0] += r[i] * r[i];
            })[0];
            for (int j = k + 1; j < s; ++j) f[j] -= beta * M[j][k];
        }
        if (std::sqrt(rr) <= goal || o.apps >= kMost) break;
        o.precondition([&](std::size_t i) { return r[i]; });
        const auto [tt, tr] = summed<2>(n, kPoll, [&](std::size_t i, auto& sums) {
            t[i] = o.az(i);
            sums[0] += t[i] * t[i];
            sums[1] += t[i] * r[i];
        });
        ++o.products;
        omega = tr / tt;
        const double rho = std::abs(tr) / std::sqrt(tt * rr);
        if (rho < 0.7) omega *= 0.7 / rho;
        const auto next = summed<s + 1>(n, kPoll, [&](std::size_t i, auto& sums) {
            x[i] += omega * static_cast<double>(o.z[i]);
            r[i] -= omega * t[i];
            for (int j = 0; j < s; ++j) sums[j] += P(j, i) * r[i];
            sums[s] += r[i] * r[i];
        });
        for (int j = 0; j < s; ++j) f[j] = next[j];
        rr = next[s];
    }
    return x;
}

// Flexible GMRES(m), preconditioned on the right: the float factors are
// no linear operator to better than some 1e-4 relative, so x is made of
// the very z each w = A z came from (kept in float, as the scratch has
// them), and r worked out again as b - A x at each restart. The basis in
// `Basis`, classical Gram-Schmidt twice. Besides b it holds x and w, and
// m + 1 and m vectors in float: GMRES(3) takes 5.5 of the room's six
// vectors of doubles, GMRES(5) 7.5.
template <int m, class Basis = float>
Vec gmres(Ops& o, const Vec& b) {
    const std::size_t n = o.n;
    Vec r = b, x(n, 0.0), w(n);
    std::vector<std::vector<Basis>> V(m + 1, std::vector<Basis>(n));
    std::vector<std::vector<float>> Z(m, std::vector<float>(n));
    double rr = summed<1>(n, kPoll, [&](std::size_t i, auto& s) { s[0] += r[i] * r[i]; })[0];
    const double goal = kReduction * std::sqrt(rr);
    while (o.apps < kMost && std::sqrt(rr) > goal) {
        const double beta = std::sqrt(rr);
        each(n, [&](std::size_t i) { V[0][i] = static_cast<Basis>(r[i] / beta); });
        double H[m + 1][m] = {}, cs[m], sn[m], g[m + 1] = {beta};
        int j = 0;
        for (; j < m && o.apps < kMost; ++j) {
            o.precondition([&](std::size_t i) { return V[j][i]; });
            std::copy(o.z.begin(), o.z.end(), Z[j].begin());
            const auto h = summed<m + 1>(n, kPoll, [&](std::size_t i, auto& s) {
                w[i] = o.az(i);
                for (int k = 0; k <= j; ++k) s[k] += static_cast<double>(V[k][i]) * w[i];
            });
            ++o.products;
            const auto h2 = summed<m + 1>(n, kPoll, [&](std::size_t i, auto& s) {
                for (int k = 0; k <= j; ++k) w[i] -= h[k] * static_cast<double>(V[k][i]);
                for (int k = 0; k <= j; ++k) s[k] += static_cast<double>(V[k][i]) * w[i];
            });
            const double ww = summed<1>(n, kPoll, [&](std::size_t i, auto& s) {
                for (int k = 0; k <= j; ++k) w[i] -= h2[k] * static_cast<double>(V[k][i]);
                s[0] += w[i] * w[i];
            })[0];
            for (int k = 0; k <= j; ++k) H[k][j] = h[k] + h2[k];
            H[j + 1][j] = std::sqrt(ww);
            each(n, [&](std::size_t i) { V[j + 1][i] = static_cast<Basis>(w[i] / H[j + 1][j]); });
            for (int k = 0; k < j; ++k) {
                const double a = cs[k] * H[k][j] + sn[k] * H[k + 1][j];
                H[k + 1][j] = -sn[k] * H[k][j] + cs[k] * H[k + 1][j];
                H[k][j] = a;
            }
            const double d = std::hypot(H[j][j], H[j + 1][j]);
            cs[j] = H[j][j] / d;
            sn[j] = H[j + 1][j] / d;
            H[j][j] = d;
            H[j + 1][j] = 0.0;
            g[j + 1] = -sn[j] * g[j];
            g[j] *= cs[j];
            if (std::abs(g[j + 1]) <= 0.5 * goal) {
                ++j;
                break;
            }
        }
        double y[m];
        for (int k = j - 1; k >= 0; --k) {
            double sum = g[k];
            for (int l = k + 1; l < j; ++l) sum -= H[k][l] * y[l];
            y[k] = sum / H[k][k];
        }
        each(n, [&](std::size_t i) {
            for (int k = 0; k < j; ++k) x[i] += y[k] * static_cast<double>(Z[k][i]);
        });
        rr = summed<1>(n, kPoll, [&](std::size_t i, auto& s) {
            r[i] = b[i] - product(o.in, x.data(), i);
            s[0] += r[i] * r[i];
        })[0];
        ++o.products;
    }
    return x;
}

// ||b - M^T x|| / ||b||, in doubles.
double reduction_of(const MovesIn& in, const Vec& b, const Vec& x) {
    const auto s = summed<2>(b.size(), kPoll, [&](std::size_t i, auto& sums) {
        const double d = b[i] - product(in, x.data(), i);
        sums[0] += d * d;
        sums[1] += b[i] * b[i];
    });
    return std::sqrt(s[0] / s[1]);
}

// The solve's own BiCGSTAB, and the others by name.
Vec run(const std::string& method, Ops& o, const Chain& chain, const Vec& b) {
    if (method == "solve") {
        Vec x = b;
        solve_iteratively(chain, o.in, o.lu, x, kReduction, kMost / 2, kPoll);
        return x;
    }
    if (method == "bicgstab") return bicgstab(o, b, 0, false);
    if (method == "bicgstab-half") return bicgstab(o, b, 0, true);
    if (method.starts_with("bicgstab-seed")) {
        const int seed = std::atoi(method.c_str() + 13);
        return bicgstab(o, b, seed, false);
    }
    if (method == "idr1") return idr<1>(o, b);
    if (method == "idr2") return idr<2>(o, b);
    if (method == "idr3") return idr<3>(o, b);
    if (method == "idr4") return idr<4>(o, b);
    if (method == "idr8") return idr<8>(o, b);
    if (method == "gmres3") return gmres<3>(o, b);
    if (method == "gmres5") return gmres<5>(o, b);
    if (method == "gmres10") return gmres<10>(o, b);
    if (method == "gmres60-double") return gmres<60, double>(o, b);
    std::fprintf(stderr, "unknown method %s\n", method.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: krylov_methods CENTS MIB ROUNDS METHOD...\n");
        return 2;
    }
    const long cents = std::atol(argv[1]);
    const std::size_t mib = std::strtoull(argv[2], nullptr, 10);
    const int rounds = std::atoi(argv[3]);
    const std::vector<std::string> methods(argv + 4, argv + argc);
    Budget budget(mib << 20);
    const Chain chain =
        build_chain(chains::run(1, cents, cents / 2, cents / 2, false), 4000000, budget, kPoll);
    const std::size_t n = chain.size();
    // What the solve holds beside the factors: the chain's arrays, the
    // refinement's vectors and the Krylov vectors' room.
    const Held arrays(budget, 1,
                      n * Chain::bytes_per_state(chain.stride) +
                          chain.outcomes.capacity() *
                              (sizeof(Outcome) + sizeof(DoubleDoubleSum) +
                               sizeof(std::pair<Outcome, double>)));
    const Held refinement(budget, 1, n * 6 * sizeof(double) + (kThreads - 1) * kThreadBytes);
    const MovesIn in(chain, budget, kPoll);
    const Held vectors(budget, n, (kKrylovVectors - 3) * sizeof(double));
    const IncompleteLU lu(chain, budget, kPoll, 1e-3, 4e-3);
    const KeptThreads threads;
    Ops ops{in, lu, n, lu.scratch()};
    // The two right-hand sides: 37 e_start, and the exact residual one
    // correction by the solve's own method leaves.
    std::array<Vec, 2> rhs{Vec(n, 0.0), Vec(n, 0.0)};
    rhs[0][chain.start] = kPockets;
    Vec x = rhs[0];
    solve_iteratively(chain, in, lu, x, kReduction, kMost / 2, kPoll);
    residual(chain, in, Visits(std::move(x)), rhs[1], kPoll);
    std::printf("%zu states, %zu entries under %zu MiB\n", n, lu.entries(), mib);
    // Per method: each round's time for both corrections.
    std::vector<std::vector<double>> times(methods.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < methods.size(); ++k) {
            double both = 0.0;
            for (int which = 0; which < 2; ++which) {
                ops.apps = ops.products = 0;
                const auto t = std::chrono::steady_clock::now();
                const Vec out = run(methods[k], ops, chain, rhs[which]);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
                both += seconds;
                if (round > 0) continue;
                std::uint64_t bits = 0;
                for (const double v : out)
                    bits = bits * 1099511628211u ^ std::bit_cast<std::uint64_t>(v);
                std::printf("%-16s %s: %2d applications, %2d products, %.3f s, reduction %.2e,"
                            " x %016llx\n",
                            methods[k].c_str(), which == 0 ? "first " : "second", ops.apps,
                            ops.products, seconds, reduction_of(in, rhs[which], out),
                            static_cast<unsigned long long>(bits));
            }
            times[k].push_back(both);
            std::fflush(stdout);
        }
    }
    // "solve" counts no applications: its steps are the copy's, "bicgstab".
    for (std::size_t k = 0; k < methods.size(); ++k) {
        std::vector<double> t = times[k];
        std::sort(t.begin(), t.end());
        std::printf("%-16s both corrections: best %.3f s, median %.3f s", methods[k].c_str(),
                    t.front(), t[t.size() / 2]);
        if (k > 0) {
            std::vector<double> first = times[0];
            std::sort(first.begin(), first.end());
            std::printf(", %.3f of %s's best, %.3f median", t.front() / first.front(),
                        methods[0].c_str(), t[t.size() / 2] / first[first.size() / 2]);
        }
        std::printf("\n");
    }
    return 0;
}
