#include "best_play.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "budget.hpp"
#include "double_double.hpp"
#include "round.hpp"

namespace tervik::solver {
namespace {

// Everything the search holds is taken from the caller's budget.
using Doubles = CountedVector<double>;
using Counts = CountedVector<std::int64_t>;

constexpr std::size_t kPollEvery = std::size_t{1} << 22;
constexpr int kMaxRefinements = 10;
constexpr int kMaxPolicies = 200;
// A stake replaces the one held only when it gains more than this share of
// its terms, worked out in doubles and then exactly, plus a floor for
// values near 0: far above the rounding, so policy iteration cannot cycle.
constexpr double kGainInDoubles = 0x1p-40;
constexpr double kGainExact = 0x1p-90;
constexpr double kGainFloor = 0x1p-88;  // in 37ths of a chance

// The balances a strategy can hold, as indices of a lattice: index i is the
// balance least + i * step cents, and i >= n has reached the goal.
struct Lattice {
    explicit Lattice(Budget& budget) : refund(Counted<std::int64_t>(budget)) {}
    std::int64_t n = 0;
    std::int64_t step = 1;    // cents between two balances
    std::int64_t above = 0;   // cents index 0 lies above the floor
    std::int64_t unit = 1;    // cents
    std::int64_t top = 0;     // the largest stake any balance may place, cents
    std::int64_t stride = 1;  // indices per unit of stake
    bool la_partage = false;
    Counts refund;  // [k]: what a zero gives back on k units, in indices

    // The most units the balance at i may stake; 0 where it cannot bet.
    std::int64_t most(std::int64_t i) const { return std::min(above + i * step, top) / unit; }
};

// What a zero gives back on a stake of `cents`: the live run's
// round(0.5 * stake, 2) on the stake as a float, or half with the odd half
// cent kept.
std::int64_t refund_on(std::int64_t cents, bool live) {
    if (!live) return cents / 2;
    return *rounding::hundredths(0.5 * (static_cast<double>(cents) / 100.0));
}

// Where k units staked at i lead: a win (18 of 37), a loss (19, or 18 at la
// partage) and at la partage a zero (1), which gives back the refund.
struct Spin {
    std::int64_t up, down, back;
};
Spin spin(const Lattice& l, std::int64_t i, std::int64_t k) {
    const std::int64_t down = i - k * l.stride;
    return {i + k * l.stride, down, l.la_partage ? down + l.refund[k] : -1};
}
constexpr double kWin = 18.0;
double lose_weight(const Lattice& l) { return l.la_partage ? 18.0 : 19.0; }

class Poller {
public:
    explicit Poller(const std::function<void()>& poll) : poll_(poll) {}
    void count(std::size_t work) {
        done_ += work;
        if (done_ >= kPollEvery) {
            done_ = 0;
            poll_();
        }
    }

private:
    const std::function<void()>& poll_;
    std::size_t done_ = 0;
};

// The value of a balance: held (double-double) below the goal, 1 from there.
struct Values {
    Doubles hi, lo;
    void add_to(DoubleDoubleSum& acc, double weight, std::int64_t j) const {
        if (j >= static_cast<std::int64_t>(hi.size())) {
            acc.add(weight);
        } else {
            acc.add_product(weight, hi[j]);
            acc.add_product(weight, lo[j]);
        }
    }
};

// 37 times the expected value after k units at i, and the sum of the
// magnitudes of its terms, in doubles.
double gain37(const Lattice& l, const Doubles& v, std::int64_t i, std::int64_t k,
              double& magnitude) {
    const Spin s = spin(l, i, k);
    const double up = s.up >= static_cast<std::int64_t>(v.size()) ? 1.0 : v[s.up];
    double sum = kWin * up + lose_weight(l) * v[s.down];
    magnitude = kWin * std::abs(up) + lose_weight(l) * std::abs(v[s.down]) + kPockets * std::abs(v[i]);
    if (l.la_partage) {
        sum += v[s.back];
        magnitude += std::abs(v[s.back]);
    }
    return sum;
}

// The same exactly, less 37 times the value held at i: the gain of k units
// over the value held, in 37ths, to about 106 bits.
double exact_gain37(const Lattice& l, const Values& v, std::int64_t i, std::int64_t k) {
    const Spin s = spin(l, i, k);
    DoubleDoubleSum acc;
    v.add_to(acc, kWin, s.up);
    v.add_to(acc, lose_weight(l), s.down);
    if (l.la_partage) v.add_to(acc, 1.0, s.back);
    v.add_to(acc, -kPockets, i);
    return acc.value();
}

// Solves the equations of one strategy, 37 x_i - sum_j P_ij x_j = b_i, for
// corrections: by Gauss-Seidel sweeps while they converge fast, else by
// band factors, eliminated without a subtraction as in the solve
// (Grassmann-Taksar-Heyman): each pivot is the chance of leaving its state.
class StrategySolver {
public:
    StrategySolver(const Lattice& l, const Counts& stake, Budget& budget, Poller& poller)
        : l_(l), stake_(stake), poller_(poller), band_(Counted<double>(budget)),
          exit_(Counted<double>(budget)), pivot_(Counted<double>(budget)) {
        for (std::int64_t i = 0; i < l.n; ++i) width_ = std::max(width_, stake[i] * l.stride);
    }

    void solve(const Doubles& b, Doubles& x) {
        constexpr std::size_t kForever = std::numeric_limits<std::size_t>::max();
        if (!banded_) {
            // As many sweeps as the band factors would cost, then those.
            const double factor_cost = static_cast<double>(width_) * static_cast<double>(width_);
            const std::size_t sweeps = 64 + static_cast<std::size_t>(std::min(factor_cost / 2, 1e9));
            if (sweep(b, x, band_refused_ ? kForever : sweeps)) return;
            try {
                factorise();
            } catch (const TooMuchMemory&) {
                // The band does not fit in the budget: sweep on to the end.
                band_refused_ = true;
                for (Doubles* v : {&band_, &exit_, &pivot_}) Doubles(v->get_allocator()).swap(*v);
                sweep(b, x, kForever);
                return;
            }
        }
        band_solve(b, x);
    }

private:
    // Gauss-Seidel from the top balance down, so that wins see new values;
    // false when `limit` sweeps do not converge.
    bool sweep(const Doubles& b, Doubles& x, std::size_t limit) {
        const std::int64_t n = l_.n;
        x.assign(n, 0.0);
        double before = 0.0;
        for (std::size_t round = 0; round < limit; ++round) {
            double change = 0.0, size = 0.0;
            for (std::int64_t i = n - 1; i >= 0; --i) {
                const std::int64_t k = stake_[i];
                if (k == 0) continue;
                const Spin s = spin(l_, i, k);
                double sum = b[i] + lose_weight(l_) * x[s.down];
                if (s.up < n) sum += kWin * x[s.up];
                double diagonal = kPockets;
                if (l_.la_partage) {
                    if (s.back == i) diagonal -= 1.0;
                    else sum += x[s.back];
                }
                const double next = sum / diagonal;
                change = std::max(change, std::abs(next - x[i]));
                size = std::max(size, std::abs(next));
                x[i] = next;
            }
            poller_.count(static_cast<std::size_t>(n));
            if (change == 0.0) return true;
            // The error left is about change * c / (1 - c), c the contraction:
            // done when that is small, given up when it will not be in time.
            if (round > 0 && change < before) {
                const double c = change / before;
                const double target = 0x1p-52 * size;
                if (change * c / (1 - c) <= target) return true;
                const double more = std::log(target * (1 - c) / change) / std::log(c);
                if (round > 16 && more > static_cast<double>(limit - round)) return false;
            }
            before = change;
        }
        return false;
    }

    double& at(std::int64_t i, std::int64_t j) { return band_[i * (2 * width_ + 1) + (j - i + width_)]; }

    void factorise() {
        const std::int64_t n = l_.n, w = width_;
        band_.assign(static_cast<std::size_t>(n * (2 * w + 1)), 0.0);
        exit_.assign(n, 0.0);
        pivot_.assign(n, 1.0);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t k = stake_[i];
            if (k == 0) continue;
            const Spin s = spin(l_, i, k);
            if (s.up < n) at(i, s.up) += kWin;
            else exit_[i] += kWin;
            if (stake_[s.down] != 0) at(i, s.down) += lose_weight(l_);
            else exit_[i] += lose_weight(l_);
            if (l_.la_partage && s.back != i) {
                if (stake_[s.back] != 0) at(i, s.back) += 1.0;
                else exit_[i] += 1.0;
            }
        }
        for (std::int64_t k = 0; k < n; ++k) {
            if (stake_[k] == 0) continue;
            const std::int64_t last = std::min(n - 1, k + w);
            double leave = exit_[k];
            for (std::int64_t j = k + 1; j <= last; ++j) leave += at(k, j);
            pivot_[k] = leave;
            for (std::int64_t i = k + 1; i <= last; ++i) {
                double& lik = at(i, k);
                if (lik == 0.0) continue;
                lik /= leave;
                for (std::int64_t j = k + 1; j <= last; ++j)
                    if (j != i) at(i, j) += lik * at(k, j);
                exit_[i] += lik * exit_[k];
            }
            poller_.count(static_cast<std::size_t>(w * w + 1));
        }
        banded_ = true;
    }

    void band_solve(const Doubles& b, Doubles& x) {
        const std::int64_t n = l_.n, w = width_;
        x = b;
        for (std::int64_t k = 0; k < n; ++k) {
            if (stake_[k] == 0) continue;
            for (std::int64_t i = k + 1; i <= std::min(n - 1, k + w); ++i) x[i] += at(i, k) * x[k];
        }
        for (std::int64_t k = n - 1; k >= 0; --k) {
            if (stake_[k] == 0) {
                x[k] = 0.0;
                continue;
            }
            double sum = x[k];
            for (std::int64_t j = k + 1; j <= std::min(n - 1, k + w); ++j) sum += at(k, j) * x[j];
            x[k] = sum / pivot_[k];
        }
        poller_.count(static_cast<std::size_t>(n * (2 * w + 1)));
    }

    const Lattice& l_;
    const Counts& stake_;
    Poller& poller_;
    std::int64_t width_ = 0;
    bool banded_ = false, band_refused_ = false;
    Doubles band_, exit_, pivot_;
};

// The residual b - A v of the strategy's equations, in 37ths, each entry to
// about 106 bits; returns its largest magnitude.
double residual(const Lattice& l, const Counts& stake, const Values& v,
                Doubles& r) {
    double largest = 0.0;
    for (std::int64_t i = 0; i < l.n; ++i) {
        r[i] = stake[i] == 0 ? 0.0 : exact_gain37(l, v, i, stake[i]);
        largest = std::max(largest, std::abs(r[i]));
    }
    return largest;
}

// The values of a strategy: solved, then refined against exact residuals.
void evaluate(const Lattice& l, const Counts& stake, Values& v,
              Budget& budget, Poller& poller) {
    StrategySolver solver(l, stake, budget, poller);
    Doubles r(l.n, 0.0, Counted<double>(budget));
    Doubles x{Counted<double>(budget)};
    double bound = residual(l, stake, v, r);
    for (int round = 0; round < kMaxRefinements && bound > 0x1p-100; ++round) {
        solver.solve(r, x);
        Values before = v;
        for (std::int64_t i = 0; i < l.n; ++i) {
            DoubleDoubleSum sum{v.hi[i], v.lo[i]};
            sum.add(x[i]);
            v.hi[i] = sum.hi;
            v.lo[i] = sum.lo;
        }
        const double refined = residual(l, stake, v, r);
        if (!(refined < bound)) v = std::move(before);
        if (!(refined < 0.5 * bound)) break;
        bound = refined;
    }
}

// Moves every balance to the stake of most value, where it gains clearly
// over the one held; true when any moved.
bool improve(const Lattice& l, Counts& stake, const Values& v, Poller& poller) {
    bool moved = false;
    for (std::int64_t i = 0; i < l.n; ++i) {
        if (stake[i] == 0) continue;
        double magnitude;
        double best = gain37(l, v.hi, i, stake[i], magnitude);
        std::int64_t choice = stake[i];
        const std::int64_t most = l.most(i);
        for (std::int64_t k = most; k >= 1; --k) {
            const double g = gain37(l, v.hi, i, k, magnitude);
            if (g > best + kGainInDoubles * magnitude) {
                best = g;
                choice = k;
            }
        }
        moved = moved || choice != stake[i];
        stake[i] = choice;
        poller.count(static_cast<std::size_t>(most));
    }
    return moved;
}

// The check of every state and stake against the values held: the most any
// stake gains over them and the most the strategy falls short of them, in
// 37ths with their rounding; stakes that gain beyond doubt replace the ones
// held.
struct Check {
    double gain = 0.0, shortfall = 0.0;
    bool moved = false;
};
Check check(const Lattice& l, Counts& stake, const Values& v, Poller& poller) {
    Check result;
    for (std::int64_t i = 0; i < l.n; ++i) {
        if (stake[i] == 0) continue;
        const std::int64_t most = l.most(i);
        std::int64_t choice = stake[i];
        double best = 0.0;
        for (std::int64_t k = most; k >= 1; --k) {
            double magnitude;
            const double rough = gain37(l, v.hi, i, k, magnitude) - kPockets * v.hi[i];
            // The low parts and the roundings of `rough` stay far within this.
            const double slack = 0x1p-48 * magnitude + 1e-300;
            if (k != stake[i] && rough + slack < 0.0) continue;
            const double exact = exact_gain37(l, v, i, k);
            const double rounding = 0x1p-98 * magnitude + 1e-300;
            result.gain = std::max(result.gain, exact + rounding);
            if (k == stake[i]) result.shortfall = std::max(result.shortfall, -exact + rounding);
            else if (exact > best && exact > kGainExact * magnitude + kGainFloor) {
                best = exact;
                choice = k;
            }
        }
        if (choice != stake[i]) {
            stake[i] = choice;
            result.moved = true;
        }
        poller.count(static_cast<std::size_t>(most));
    }
    return result;
}

}  // namespace

BestPlay best_play(const Game& game, const Limits& limits, const std::function<void()>& poll) {
    BestPlay best;
    if (game.start >= game.goal) {
        best.probability = 1.0;
        return best;
    }
    Budget budget(limits.max_memory);
    Lattice l(budget);
    l.unit = game.unit;
    l.la_partage = game.la_partage;
    // No balance below the goal stakes more than it has above the floor.
    l.top = std::min(game.max_stake, game.goal - 1 - game.floor);
    const std::int64_t units = l.top / l.unit;
    if (game.start - game.floor < l.unit || units < 1) return best;

    Counts refund_cents{Counted<std::int64_t>(budget)};
    Counts stake{Counted<std::int64_t>(budget)};
    Values v{Doubles(Counted<double>(budget)), Doubles(Counted<double>(budget))};
    Poller poller(poll);
    Check c;
    std::int64_t least = 0;
    try {
        // Refunds move the balance by cents the unit need not divide.
        l.step = l.unit;
        if (l.la_partage) {
            refund_cents.assign(units + 1, 0);
            for (std::int64_t k = 1; k <= units; ++k) {
                refund_cents[k] = refund_on(k * l.unit, game.live_refunds);
                l.step = std::gcd(l.step, refund_cents[k]);
            }
        }
        least = game.start - (game.start - game.floor) / l.step * l.step;
        l.above = least - game.floor;
        l.n = (game.goal - 1 - least) / l.step + 1;
        l.stride = l.unit / l.step;
        if (static_cast<std::size_t>(l.n) > limits.max_states)
            throw TooManyStates{limits.max_states, static_cast<std::size_t>(l.n)};
        best.states = static_cast<std::size_t>(l.n);
        if (l.la_partage) {
            l.refund.assign(units + 1, 0);
            for (std::int64_t k = 1; k <= units; ++k) l.refund[k] = refund_cents[k] / l.step;
        }

        // Bold play first: the least stake that reaches the goal on a win, or
        // all the balance may stake.
        stake.resize(l.n);
        for (std::int64_t i = 0; i < l.n; ++i) {
            const std::int64_t to_goal = game.goal - (least + i * l.step);
            stake[i] = std::min(l.most(i), (to_goal + l.unit - 1) / l.unit);
        }
        v.hi.assign(l.n, 0.0);
        v.lo.assign(l.n, 0.0);
        evaluate(l, stake, v, budget, poller);
        for (int round = 0; round < kMaxPolicies && improve(l, stake, v, poller); ++round)
            evaluate(l, stake, v, budget, poller);
        c = check(l, stake, v, poller);
        for (int round = 0; round < kMaxPolicies && c.moved; ++round) {
            evaluate(l, stake, v, budget, poller);
            c = check(l, stake, v, poller);
        }
    } catch (TooMuchMemory& e) {
        e.states = best.states != 0 ? best.states : static_cast<std::size_t>(units);
        throw;
    }

    // H at the start, the least of the two bounds that hold.
    const std::int64_t i0 = (game.start - least) / l.step;
    const double y = static_cast<double>(game.start - game.floor);
    const double reach = static_cast<double>(game.goal - game.floor);
    const double u = static_cast<double>(l.unit);
    double h = kPockets * y * (2 * reach - y) / (36.0 * u * u);
    std::int64_t loses = l.unit;  // the least a stake loses on average, times 37
    if (l.la_partage) {
        loses = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t k = 1; k <= units; ++k)
            loses = std::min(loses, k * l.unit - refund_cents[k]);
    }
    if (loses > 0) h = std::min(h, kPockets * y / static_cast<double>(loses));
    h *= 1.0 + 0x1p-48;

    best.probability = v.hi[i0] + v.lo[i0];
    best.first_stake = stake[i0] * l.unit;
    best.error_bound = std::max(c.gain, c.shortfall) / kPockets * h * (1.0 + 0x1p-48) +
                       0x1p-52 * best.probability;
    if (!(best.error_bound <= kRequiredPrecision)) throw NotPrecise{best.error_bound};
    return best;
}

}  // namespace tervik::solver
