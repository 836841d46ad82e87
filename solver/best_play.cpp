#include "best_play.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "bicgstab.hpp"
#include "budget.hpp"
#include "double_double.hpp"
#include "parallel.hpp"
#include "poller.hpp"
#include "sparse_lu.hpp"
#include "round.hpp"

namespace tervik::solver {
namespace {

// Everything the search holds is taken from the caller's budget.
using Doubles = CountedVector<double>;
using Counts = CountedVector<std::int64_t>;

constexpr std::size_t kPollEvery = std::size_t{1} << 22;
constexpr int kMaxRefinements = 10;
constexpr int kMaxPolicies = 200;
// The improvement passes again over the values it raised until the passes
// after its first have searched this share of the balances in all.
constexpr double kPassesSearch = 0.5;
// Sweeps a strategy's values take at most before its chain is solved on
// factors; the incomplete factors' drop rule (as in the solve), and what
// each iterative correction asks of its residual in at most so many steps:
// about four gain the twelve digits.
constexpr std::size_t kSweeps = 256;
constexpr double kDrop = 1e-3;
constexpr double kReduction = 1e-12;
constexpr int kIterativeSteps = 40;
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
    magnitude = kWin * std::abs(up) + lose_weight(l) * std::abs(v[s.down]) +
                kPockets * std::abs(v[i]);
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

// Runs work(from, to, part) on the balances first .. last - 1 split into up
// to kThreads shares of at least kLeastShare, each on a thread of its own,
// `part` naming its share. Each balance's work reads what the others do not
// write, so the threads change nothing of what is found. A share sums up in
// variables of its own and hands the sum over once, or where it has to
// write as it goes, into a Share, on a cache line of its own: threads
// writing to one line would take it from each other at every write.
template <class T>
struct alignas(64) Share {
    T value{};
};
constexpr std::int64_t kBlock = 1 << 14, kLeastShare = 1 << 11, kChunk = 64;
template <class Work>
void in_shares(std::int64_t first, std::int64_t last, const Work& work) {
    const unsigned threads = threads_at_most();
    const std::int64_t size = last - first;
    const auto parts = static_cast<unsigned>(
        std::clamp<std::int64_t>(size / kLeastShare, 1, static_cast<std::int64_t>(threads)));
    in_parallel(parts, [&](unsigned part) {
        work(first + size * part / parts, first + size * (part + 1) / parts, part);
    });
}

// What the solves of one search keep from one strategy to the next: sweeps
// that did not settle one are not tried on the next ones, which differ from
// it at a few balances.
struct Kept {
    bool unsettled = false;
};

// Solves the equations of one strategy, 37 x_i - sum_j P_ij x_j = b_i, for
// corrections: by Gauss-Seidel sweeps while they converge fast; else on the
// strategy's own chain (its balances that bet) by BiCGSTAB, preconditioned
// by incomplete factors in the balance order; and where that does not
// converge in time, by the solve's complete sparse factors in minimum-degree
// order. Both factors are eliminated without a subtraction
// (Grassmann-Taksar-Heyman): each pivot is the chance of leaving its state.
// A table maximum ties the balances a stake apart into a band as wide as
// it, and the complete factors fill it; the incomplete ones keep only its
// larger chances, a few score a balance, and a few steps suffice.
class StrategySolver {
public:
    StrategySolver(const Lattice& l, const Counts& stake, Budget& budget, Poller& poller,
                   Kept& kept)
        : l_(l), stake_(stake), budget_(budget), poller_(poller), kept_(kept) {}

    void solve(const Doubles& b, Doubles& x) {
        if (!chain_ && !kept_.unsettled && sweep(b, x, kSweeps)) return;
        kept_.unsettled = true;
        if (!chain_) chain_.emplace(l_, stake_, budget_);
        std::vector<double> y = chain_->gather(b);
        if (!lu_ && iterate(y)) {
            chain_->scatter(y, x);
            return;
        }
        if (!lu_) {
            lu_.emplace(chain_->chain(), budget_, poller_.function());
        }
        lu_->solve(y, poller_.function());
        chain_->scatter(y, x);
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

    // BiCGSTAB on the incomplete factors, built at the first call; false,
    // and the incomplete factors given back, when it does not converge in
    // kIterativeSteps or they do not fit: the complete factors take over.
    bool iterate(std::vector<double>& y) {
        if (given_up_) return false;
        // The solve's vectors, and y kept for the complete factors. Only they
        // and the incomplete factors are given up where they do not fit: a
        // refusal raised in the solve itself, by the poll, has overwritten y
        // and ends the search.
        std::optional<Held> vectors;
        try {
            vectors.emplace(budget_, y.size(), (kBicgstabVectors + 1) * sizeof(double));
            if (!incomplete_)
                incomplete_.emplace(chain_->chain(), budget_, poller_.function(), kDrop, kDrop);
        } catch (const TooMuchMemory&) {
            vectors.reset();
        }
        if (vectors) {
            const std::vector<double> b = y;
            const IncompleteLU& lu = *incomplete_;
            const StrategyChain& chain = *chain_;
            if (bicgstab([&](const std::vector<double>& v, std::vector<double>& out) {
                             chain.multiply(v, out);
                         },
                         [&](std::vector<double>& z) { lu.solve(z, poller_.function()); }, y,
                         kReduction, kIterativeSteps, poller_.function()))
                return true;
            y = b;
        }
        incomplete_.reset();
        given_up_ = true;
        return false;
    }

    // The balances that bet as the states of a chain, in order; every end
    // is one outcome, its values being known.
    class StrategyChain {
    public:
        StrategyChain(const Lattice& l, const Counts& stake, Budget& budget)
            : place_(static_cast<std::size_t>(l.n), -1, Counted<std::int32_t>(budget)),
              chain_(build(l, stake, place_)),
              arrays_(budget, chain_.size(), Chain::bytes_per_state(chain_.stride)) {}

        const Chain& chain() const { return chain_; }

        // b on the chain's states, and back on the balances (0 where none bets).
        std::vector<double> gather(const Doubles& b) const {
            std::vector<double> y(chain_.size());
            for (std::size_t i = 0; i < place_.size(); ++i)
                if (place_[i] >= 0) y[place_[i]] = b[i];
            return y;
        }
        void scatter(const std::vector<double>& y, Doubles& x) const {
            x.assign(place_.size(), 0.0);
            for (std::size_t i = 0; i < place_.size(); ++i)
                if (place_[i] >= 0) x[i] = y[place_[i]];
        }

        // out = M v, M = 37 I less the chances of moving between states.
        void multiply(const std::vector<double>& v, std::vector<double>& out) const {
            for (std::size_t i = 0; i < chain_.size(); ++i) {
                double sum = kPockets * v[i];
                for (std::size_t m = 3 * i; m < 3 * i + 3; ++m)
                    if (chain_.target[m] >= 0) sum -= chain_.weight[m] * v[chain_.target[m]];
                out[i] = sum;
            }
        }

    private:
        static Chain build(const Lattice& l, const Counts& stake,
                           CountedVector<std::int32_t>& place) {
            Chain chain;
            chain.stride = 3;  // minimum degree, with or without refunds
            chain.outcomes.push_back({0, Label::won, false});
            std::size_t states = 0;
            for (std::int64_t i = 0; i < l.n; ++i)
                if (stake[i] != 0) place[i] = static_cast<std::int32_t>(states++);
            chain.balance.resize(states);
            chain.target.assign(3 * states, ~0);
            chain.weight.assign(3 * states, 0);
            auto to = [&](std::int64_t j) { return j < l.n && stake[j] != 0 ? place[j] : ~0; };
            for (std::int64_t i = 0; i < l.n; ++i) {
                if (stake[i] == 0) continue;
                const std::size_t at = 3 * static_cast<std::size_t>(place[i]);
                const Spin s = spin(l, i, stake[i]);
                chain.balance[place[i]] = i;
                chain.target[at] = to(s.up);
                chain.weight[at] = static_cast<std::uint8_t>(kWin);
                chain.target[at + 1] = to(s.down);
                chain.weight[at + 1] = static_cast<std::uint8_t>(lose_weight(l));
                if (l.la_partage) {
                    chain.target[at + 2] = to(s.back);
                    chain.weight[at + 2] = 1;
                }
            }
            return chain;
        }

        CountedVector<std::int32_t> place_;  // each balance's state, -1 where it does not bet
        Chain chain_;
        Held arrays_;
    };

    const Lattice& l_;
    const Counts& stake_;
    Budget& budget_;
    Poller& poller_;
    Kept& kept_;
    std::optional<StrategyChain> chain_;
    std::optional<IncompleteLU> incomplete_;
    bool given_up_ = false;
    std::optional<SparseLU> lu_;
};

// The residual b - A v of the strategy's equations, in 37ths, each entry to
// about 106 bits; returns its largest magnitude.
double residual(const Lattice& l, const Counts& stake, const Values& v, Doubles& r) {
    std::array<double, kThreads> largest{};
    in_shares(0, l.n, [&](std::int64_t i, std::int64_t to, unsigned part) {
        double most = 0.0;
        for (; i < to; ++i) {
            r[i] = stake[i] == 0 ? 0.0 : exact_gain37(l, v, i, stake[i]);
            most = std::max(most, std::abs(r[i]));
        }
        largest[part] = most;
    });
    return *std::max_element(largest.begin(), largest.end());
}

// The values of a strategy: solved, then refined against exact residuals,
// to a given residual or until a correction no longer halves it. Within a
// few units of the values' last place (their rounding leaves some 2^-100 of
// 37ths) a correction gains nothing: they are final there. To choose the
// next strategy far less does: a residual of kChoosing leaves the gains in
// doubles some thousand times finer than a stake has to gain to be taken.
constexpr double kFinal = 0x1p-98, kChoosing = 0x1p-52;
class Evaluation {
public:
    Evaluation(const Lattice& l, const Counts& stake, Values& v, Kept& kept, Budget& budget,
               Poller& poller)
        : l_(l),
          stake_(stake),
          v_(v),
          solver_(l, stake, budget, poller, kept),
          r_(l.n, 0.0, Counted<double>(budget)),
          x_(Counted<double>(budget)),
          bound_(residual(l, stake, v, r_)) {}

    void refine(double enough) {
        for (; rounds_ < kMaxRefinements && !done_ && bound_ > enough; ++rounds_) {
            solver_.solve(r_, x_);
            Values before = v_;
            for (std::int64_t i = 0; i < l_.n; ++i) {
                DoubleDoubleSum sum{v_.hi[i], v_.lo[i]};
                sum.add(x_[i]);
                v_.hi[i] = sum.hi;
                v_.lo[i] = sum.lo;
            }
            const double refined = residual(l_, stake_, v_, r_);
            if (!(refined < bound_)) v_ = std::move(before);
            done_ = !(refined < 0.5 * bound_);
            if (!done_) bound_ = refined;
        }
    }

private:
    const Lattice& l_;
    const Counts& stake_;
    Values& v_;
    StrategySolver solver_;
    Doubles r_, x_;
    double bound_;
    int rounds_ = 0;
    bool done_ = false;
};

// Bounds on the terms of gain37 over a run of stakes k1 .. k2 at once: the
// values never fall as the balance rises by more than the largest held
// below it, so each term is at most the running largest of the values up
// to its farthest balance (1 from the goal on), and a refund, which never
// falls as the stake grows, at most the one on k2. Where no value is below
// 0 and the refunds never fall, the bound and the sum of its terms'
// magnitudes are at least those of every stake of the run, rounded alike;
// else every stake is tried.
class Ceiling {
public:
    Ceiling(const Lattice& l, const Doubles& v) : l_(l), most_(v.get_allocator()) {
        bool usable = true;
        for (std::size_t k = 1; k < l.refund.size(); ++k)
            usable = usable && l.refund[k - 1] <= l.refund[k];
        most_.reserve(v.size());
        double largest = 0.0;
        for (const double x : v) {
            usable = usable && x >= 0.0;
            largest = std::max(largest, x);
            most_.push_back(largest);
        }
        if (!usable) most_.clear();
    }
    bool usable() const { return !most_.empty() || l_.n == 0; }

    // 37 times the most value after any of k1 .. k2 units at i, and its
    // magnitude as gain37 counts it.
    double gain37(const Doubles& v, std::int64_t i, std::int64_t k1, std::int64_t k2,
                  double& magnitude) const {
        const double up = at(i + k2 * l_.stride), down = at(i - k1 * l_.stride);
        double sum = kWin * up + lose_weight(l_) * down;
        magnitude = kWin * up + lose_weight(l_) * down + kPockets * std::abs(v[i]);
        if (l_.la_partage) {
            const double back = at(i - k1 * l_.stride + l_.refund[k2]);
            sum += back;
            magnitude += back;
        }
        return sum;
    }

    // The largest value at or below balance j, 1 from the goal on.
    double at(std::int64_t j) const {
        return j >= static_cast<std::int64_t>(most_.size()) ? 1.0 : most_[j];
    }

    // The same as built again, where the values at `rose` (in rising order)
    // rose: from the first, until past the last it meets what it held.
    void raise(const Doubles& v, const Counts& rose) {
        if (most_.empty() || rose.empty()) return;
        const auto n = static_cast<std::int64_t>(most_.size());
        double largest = rose.front() > 0 ? most_[rose.front() - 1] : 0.0;
        for (std::int64_t j = rose.front(); j < n; ++j) {
            largest = std::max(largest, v[j]);
            if (j > rose.back() && largest == most_[j]) break;
            most_[j] = largest;
        }
    }

private:
    const Lattice& l_;
    Doubles most_;
};

// A second bound on a run of stakes, from how the values rise: with d(x) =
// v(x + stride) - v(x), a stake k1 + m of the run gains on k1 by a sum of m
// terms 18 d(up) - w d(down), w the losing weight, so by at most m times the
// most d over the balances its wins pass less w times the least d over
// those its losses pass; from k2 down, likewise, it gains by at most m
// times w times the most d its losses pass less 18 times the least d its
// wins pass. Neither line is below 0, and the gain is under both: at most
// where they meet. Where the values rise about evenly on both sides that is
// far below the ceiling's bound, which lets the wins and the losses rise
// over the whole run at once. The same two slopes hold between any two
// stakes of the run, so the gain is also worked out at the stake halfway,
// and the bound is the higher of the two halves' meets: a meet lies above
// its two stakes by as much as they are far apart, and a run passed over
// whole spares the search every part of it. A refund leaves a balance at most
// the one k1 leaves: the ceiling bounds it. The most and the least d along
// every line of balances a stride apart, over any count of them, come from
// a sparse table; it is left out where it does not fit in the budget or
// is not wanted.
class Increments {
public:
    Increments(const Lattice& l, const Doubles& v, const Ceiling& ceiling, bool wanted = true)
        : l_(l), ceiling_(ceiling), spans_(Counted<Span>(*v.get_allocator().budget)) {
        if (!wanted || !ceiling.usable() || l.n == 0) return;
        // A refund may not lead above the balance a smaller stake's refund
        // leads to.
        for (std::size_t k = 1; k < l.refund.size(); ++k)
            if (l.refund[k] - l.refund[k - 1] > l.stride) return;
        try {
            levels_ = std::bit_width(static_cast<std::uint64_t>(l.top / l.unit));
            spans_.resize(static_cast<std::size_t>(l.n) * static_cast<std::size_t>(levels_));
            for (int j = 0; j < levels_; ++j)
                in_shares(0, row_end(j), [&](std::int64_t x, std::int64_t to, unsigned) {
                    for (; x < to; ++x) fill(v, j, x);
                });
        } catch (const TooMuchMemory&) {
            spans_ = CountedVector<Span>(spans_.get_allocator());
        }
    }
    bool usable() const { return !spans_.empty(); }

    // The same as built again, where the values at `rose` (in rising order)
    // rose: d moves at each and a stride below, and so do the spans over
    // them. False where that would take longer than building them again.
    bool raise(const Doubles& v, const Counts& rose) {
        if (spans_.empty()) return true;
        const std::int64_t s = l_.stride;
        const double work = static_cast<double>(rose.size()) *
                            static_cast<double>((std::int64_t{1} << levels_) * s + levels_);
        if (work > static_cast<double>(l_.n) * levels_) return false;
        for (int j = 0; j < levels_; ++j) {
            const std::int64_t reach = (std::int64_t{1} << j) * s, end = row_end(j);
            std::int64_t done = 0;
            for (const std::int64_t x : rose) {
                const std::int64_t to = std::min(x + 1, end);
                for (std::int64_t p = std::max(done, x - reach); p < to; ++p) fill(v, j, p);
                done = std::max(done, to);
            }
        }
        return true;
    }

    // 37 times the most value after any of k1 .. k2 units at i, and its
    // magnitude, with room for the rounding of every sum of the run.
    double gain37(const Doubles& v, std::int64_t i, std::int64_t k1, std::int64_t k2,
                  double& magnitude) const {
        const std::int64_t s = l_.stride, m = k2 - k1;
        const double lose = lose_weight(l_);
        const auto at = [&](std::int64_t j) { return j >= l_.n ? 1.0 : v[j]; };
        const Span wins = range(i + k1 * s, m), losses = range(i - k2 * s, m);
        // From a stake the gain rises by at most `rise` a unit, and from a
        // higher one down by at most `fall`: between two stakes whose gains
        // are known, at most where those two lines meet.
        const double rise = std::max(0.0, kWin * wins.most - lose * losses.least);
        const double fall = std::max(0.0, lose * losses.most - kWin * wins.least);
        // No value is below 0 where the bounds are kept: a gain is the
        // magnitude of its terms.
        magnitude = kPockets * v[i] +
                    static_cast<double>(m) * (kWin * wins.size() + lose * losses.size());
        double ahead = -HUGE_VAL, meets = -HUGE_VAL, highest = -HUGE_VAL, before = 0.0;
        std::int64_t from = k1;
        for (std::int64_t part = 0; part <= kParts; ++part) {
            const std::int64_t k = k1 + m * part / kParts;
            const double gain = kWin * at(i + k * s) + lose * v[i - k * s];
            magnitude += gain;
            highest = std::max(highest, gain);
            if (part > 0) {
                // Both lines' sums over rise + fall, the one divisor of all.
                const double apart = static_cast<double>(k - from);
                ahead = std::max(ahead, before + apart * rise);
                meets = std::max(meets, fall * before + rise * gain + rise * fall * apart);
            }
            before = gain;
            from = k;
        }
        double sum = rise + fall > 0.0 ? std::min(ahead, meets / (rise + fall)) : highest;
        if (l_.la_partage) {
            const double back = ceiling_.at(i - k1 * s + l_.refund[k1]);
            sum += back;
            magnitude += back;
        }
        return sum + 0x1p-48 * magnitude;
    }

private:
    // The parts a run's bound splits it into.
    static constexpr std::int64_t kParts = 2;
    // The most and the least d over some balances, as floats rounded outwards.
    struct Span {
        float most, least;
        double size() const { return std::max(std::abs(most), std::abs(least)); }
    };
    static float widened(double d, float away) {
        const float f = static_cast<float>(d);
        return (away > 0 ? f < d : f > d) ? std::nextafter(f, away * HUGE_VALF) : f;
    }
    // Row j holds at x the span over x, x + s, ..., x + (2^j - 1) s, s the
    // stride, for x up to row_end(j); fill works it out from row j - 1.
    std::int64_t row_end(int j) const {
        return j == 0 ? l_.n
                      : std::max<std::int64_t>(0, l_.n - (std::int64_t{1} << (j - 1)) * l_.stride);
    }
    void fill(const Doubles& v, int j, std::int64_t x) {
        const std::int64_t s = l_.stride, n = l_.n;
        Span* const at = spans_.data() + static_cast<std::size_t>(n) * j;
        if (j == 0) {
            const double d = (x + s < n ? v[x + s] : 1.0) - v[x];
            at[x] = {widened(d, 1.0f), widened(d, -1.0f)};
            return;
        }
        const std::int64_t half = (std::int64_t{1} << (j - 1)) * s;
        const Span* const below = at - n;
        at[x] = {std::max(below[x].most, below[x + half].most),
                 std::min(below[x].least, below[x + half].least)};
    }
    // The span of d over the `count` balances from x a stride apart; d is 0
    // from the goal on.
    Span range(std::int64_t x, std::int64_t count) const {
        const std::int64_t s = l_.stride;
        std::int64_t inside = count;
        Span span{-HUGE_VALF, HUGE_VALF};
        if (x + (count - 1) * s >= l_.n) {
            inside = x >= l_.n ? 0 : (l_.n - 1 - x) / s + 1;
            span = {0.0f, 0.0f};
        }
        if (inside > 0) {
            const int j = std::bit_width(static_cast<std::uint64_t>(inside)) - 1;
            const Span* const row = spans_.data() + static_cast<std::size_t>(l_.n) * j;
            const Span a = row[x], b = row[x + (inside - (std::int64_t{1} << j)) * s];
            span = {std::max({span.most, a.most, b.most}),
                    std::min({span.least, a.least, b.least})};
        }
        return span;
    }

    const Lattice& l_;
    const Ceiling& ceiling_;
    int levels_ = 0;
    CountedVector<Span> spans_;
};

// A bound on the gains of the run of stakes k1 .. k2 at i: the increments'
// where they are kept, else the ceiling's (working out the ceiling's first
// as well passed over all but no run more, and took longer).
double run_gain37(const Ceiling& ceiling, const Increments& increments, const Doubles& v,
                  std::int64_t i, std::int64_t k1, std::int64_t k2, double& magnitude) {
    return increments.usable() ? increments.gain37(v, i, k1, k2, magnitude)
                               : ceiling.gain37(v, i, k1, k2, magnitude);
}

// What a search takes besides what it cannot do without, where it fits at
// the time: the names of the stakes nearest each balance's, and the spans of
// the improvement's bounds, held through its passes and the solve after
// them. What comes later may then not fit where it would have without them.
// `named` and `spanned` tell whether the search took them.
struct Extras {
    bool names = true, spans = true;
    bool named = false, spanned = false;
};

// Both bounds on the values held, kept from one pass of the improvement to
// the next and raised with the values.
struct Bounds {
    Bounds(const Lattice& l, const Doubles& v, bool spans)
        : ceiling(l, v), increments(l, v, ceiling, spans) {}
    Ceiling ceiling;
    Increments increments;
};

// Calls try_stake(k) for every stake from `most` down to 1 that no bound
// rules out: a run of stakes is passed over whole where skip(k1, k2) says
// none of them can count, else split, its higher half first, so the stakes
// tried come in the very order of a plain loop. Returns the runs looked at.
// GCC and Clang are told to inline it into each search, so that what its
// callbacks keep stays in registers (the improvement's search took half as
// long again where it was not); others decide for themselves.
#if defined(__GNUC__)
#define TERVIK_SEARCH_INLINE [[gnu::always_inline]] inline
#else
#define TERVIK_SEARCH_INLINE inline
#endif
constexpr std::int64_t kFewestSplit = 8;
template <class Skip, class Try>
TERVIK_SEARCH_INLINE std::size_t each_stake(std::int64_t most, const Skip& skip,
                                            const Try& try_stake) {
    std::pair<std::int64_t, std::int64_t> runs[64];
    int open = 0;
    std::size_t looked = 0;
    if (most >= 1) runs[open++] = {1, most};
    while (open > 0) {
        const auto [k1, k2] = runs[--open];
        ++looked;
        if (skip(k1, k2)) continue;
        if (k2 - k1 < kFewestSplit) {
            for (std::int64_t k = k2; k >= k1; --k) try_stake(k);
            looked += static_cast<std::size_t>(k2 - k1);
            continue;
        }
        const std::int64_t mid = k1 + (k2 - k1) / 2;
        runs[open++] = {k1, mid};
        runs[open++] = {mid + 1, k2};
    }
    return looked;
}

// The stakes other than the one chosen whose gains came nearest it in a
// search, up to kNear of them, and the most any other stake can gain: a
// balance whose stake ties with a few others (bold play's values tie at
// many balances) leads all but those by far more than it leads them.
constexpr int kNear = 8;
struct Rivals {
    explicit Rivals(bool naming) : naming(naming) {}
    bool naming;                              // false: every stake counts in rest
    std::array<std::int64_t, kNear> stake{};  // 0 where none
    std::array<double, kNear> gain{};
    double rest = -std::numeric_limits<double>::infinity();

    // Another stake with gain g: kept by name where it is among the
    // nearest, and the one it pushes out counted in rest.
    void offer(double g, std::int64_t k) {
        if (!naming) {
            rest = std::max(rest, g);
            return;
        }
        int low = 0;
        for (int j = 0; j < kNear; ++j) {
            if (stake[j] == 0) {
                stake[j] = k;
                gain[j] = g;
                return;
            }
            if (gain[j] < gain[low]) low = j;
        }
        if (g > gain[low]) {
            rest = std::max(rest, gain[low]);
            stake[low] = k;
            gain[low] = g;
        } else {
            rest = std::max(rest, g);
        }
    }
    // A bound on a run of stakes passed over.
    void exceed(double bound) { rest = std::max(rest, bound); }
};

// How far each balance's stake is ahead of every other but those it names
// in the doubles' gains, less what the values can have moved that since. A
// stake's gain moves by 18 times the move at its win, the losing weight
// times that at its loss and at la partage the move at its refund; every
// stake wins within the largest stake above the balance and loses and gets
// its refund within as far below or at it, so another stake's gain rises by
// at most the largest moves there with those weights, and the stake held by
// at least its own. While the margin is left, no stake but those named can
// come level, and the balance is passed over by the improvement and by the
// check alike but for the named stakes, tried again: its stake and what the
// check finds there are the same as a search would give. From the goal on
// the moves are 0.
class Settled {
public:
    Settled(const Lattice& l, Budget& budget, bool naming)
        : l_(l),
          width_(std::max<std::int64_t>(1, l.top / l.unit * l.stride)),
          seen_(Counted<double>(budget)),
          margin_(static_cast<std::size_t>(l.n), 0.0, Counted<double>(budget)),
          unmoved_(static_cast<std::size_t>(l.n), 0, Counted<std::uint8_t>(budget)),
          named_(Counted<std::int32_t>(budget)),
          most_room_(kMostRoom * std::min(1.0, kRoomBalances / static_cast<double>(l.n))),
          room_(most_room_) {
        // Without the names, every margin is over all the other stakes.
        // They are left out where they would take much of the room left.
        const double bytes = static_cast<double>(l.n) * kNear * sizeof(std::int32_t);
        if (!naming || bytes > kNamesShare * static_cast<double>(budget.room())) return;
        try {
            named_.assign(static_cast<std::size_t>(l.n) * kNear, 0);
        } catch (const TooMuchMemory&) {
        }
    }

    // Takes the moves from `v` since the last call off every margin, the
    // stakes held being `stake`.
    void update(const Doubles& v, const Counts& stake) {
        if (seen_.empty()) {
            seen_ = v;
            return;
        }
        // The largest move from the start of each block of width_ + 1
        // balances up to each balance, and from each to the end of its
        // block: any run of at most width_ + 1 balances spans at most two
        // blocks.
        const std::int64_t n = l_.n, w = width_, block = w + 1;
        Doubles before(v.size(), 0.0, seen_.get_allocator()), after(before);
        double largest = 0.0;
        for (std::int64_t j = 0; j < n; ++j) {
            const double moved = v[j] - seen_[j];
            largest = std::max(largest, std::abs(moved));
            before[j] = j % block == 0 ? moved : std::max(before[j - 1], moved);
        }
        for (std::int64_t j = n - 1; j >= 0; --j) {
            const double moved = v[j] - seen_[j];
            const bool last = j % block == block - 1 || j == n - 1;
            after[j] = last ? moved : std::max(after[j + 1], moved);
        }
        // At least the largest move over the balances from a to b, at most
        // w + 1 of them, those from the goal on counting 0.
        const auto most = [&](std::int64_t a, std::int64_t b) {
            a = std::max<std::int64_t>(a, 0);
            double beyond = -HUGE_VAL;
            if (b >= n) {
                beyond = 0.0;
                b = n - 1;
            }
            if (a > b) return beyond;
            const double within = a / block == b / block ? std::min(after[a], before[b])
                                                         : std::max(after[a], before[b]);
            return std::max(within, beyond);
        };
        const auto move = [&](std::int64_t j) { return j >= n ? 0.0 : v[j] - seen_[j]; };
        const double lose = lose_weight(l_);
        // Each share counts the values that moved within w of i as i rises.
        const auto changed = [&](std::int64_t j) { return j >= 0 && j < n && v[j] != seen_[j]; };
        in_shares(0, n, [&](std::int64_t i, std::int64_t to, unsigned) {
            std::int64_t moved = 0;
            for (std::int64_t j = i - w; j < i + w; ++j) moved += changed(j);
            for (; i < to; ++i) {
                moved += changed(i + w) - changed(i - w - 1);
                if (moved > 0) unmoved_[i] = 0;
                if (stake[i] == 0) continue;
                const Spin s = spin(l_, i, stake[i]);
                // A live refund of all of a stake of one cent leads back to i.
                const double up = most(i + 1, i + w), down = most(i - w, i);
                double rise = kWin * (up - move(s.up)) + lose * (down - move(s.down));
                if (l_.la_partage) rise += down - move(s.back);
                margin_[i] -= rise * (1.0 + 0x1p-50);
            }
        });
        seen_ = v;
        if (largest > 0.0) room_ = std::min(most_room_, kRoomPerMove * largest);
    }
    // Whether the stake at i stays ahead, its exact gain being `held` (0
    // for the improvement, which works in doubles).
    bool holds(std::size_t i, double held = 0.0) const {
        return margin_[i] > kSlack + std::max(0.0, held);
    }
    void set(std::size_t i, double margin, bool searched = false) {
        margin_[i] = margin;
        unmoved_[i] = searched;
        name(i, {});
    }
    // The same, the margin being over every stake but those `near` names,
    // which a balance whose margin holds tries again instead.
    void set(std::size_t i, double margin, bool searched, const Rivals& near) {
        margin_[i] = margin;
        unmoved_[i] = searched;
        name(i, near.stake);
    }
    // The stakes named at i, in falling order, 0 after the last; where the
    // stake held moves to one of them by as much as `gained`, the margin
    // over the others grows by as much and the stake left is named instead.
    std::array<std::int64_t, kNear> named(std::size_t i) const {
        std::array<std::int64_t, kNear> near{};
        if (named_.empty()) return near;
        for (int j = 0; j < kNear; ++j) near[j] = named_[i * kNear + j];
        return near;
    }
    void moved_to_named(std::size_t i, std::int64_t from, std::int64_t to, double gained) {
        std::array<std::int64_t, kNear> near = named(i);
        std::replace(near.begin(), near.end(), to, from);
        name(i, near);
        margin_[i] += gained;
        unmoved_[i] = 0;
    }
    // The stake at i kept where its named ones were tried again: until a
    // value they reach moves, they would be kept again.
    void kept(std::size_t i) { unmoved_[i] = 1; }
    bool naming() const { return !named_.empty(); }
    // Whether no value a stake at i reaches has moved since the improvement
    // searched it and kept its stake: a search would keep it again.
    bool unmoved(std::size_t i) const { return unmoved_[i] != 0; }
    // How far below the best a run's bound has to be to be passed over:
    // the margins to keep for the moves to come.
    double room() const { return room_; }

private:
    // Room for the roundings of the gains and margins, in 37ths; the most
    // room kept, and how many times the last largest move it is.
    static constexpr double kSlack = 0x1p-36;
    static constexpr double kMostRoom = 0x1p-14;
    static constexpr double kRoomPerMove = 512.0;
    // Beyond so many balances the room shrinks as they grow: a stake's gain
    // differs from the next one's by about what the values rise from one
    // balance to the next, and a room kept as wide would hold ever more
    // stakes near the best to be tried.
    static constexpr double kRoomBalances = 16384.0;
    static constexpr double kNamesShare = 1.0 / 16;

    void name(std::size_t i, std::array<std::int64_t, kNear> near) {
        if (named_.empty()) return;
        std::sort(near.begin(), near.end(), std::greater<>());
        for (int j = 0; j < kNear; ++j) named_[i * kNear + j] = static_cast<std::int32_t>(near[j]);
    }

    const Lattice& l_;
    std::int64_t width_;
    Doubles seen_, margin_;
    CountedVector<std::uint8_t> unmoved_;
    CountedVector<std::int32_t> named_;
    double most_room_, room_;
};

// Runs visit(i, part) on every balance, a block of them at a time, and
// polls between the blocks with the work visit returns. Each part takes the
// next chunk of kChunk balances as it is done with one, so that balances to
// search that lie together, as they do near the few that moved, are shared
// out however they lie; what a balance finds does not depend on the part.
template <class Visit>
void each_balance(const Lattice& l, Poller& poller, const Visit& visit) {
    for (std::int64_t from = 0; from < l.n; from += kBlock) {
        const std::int64_t to = std::min(l.n, from + kBlock);
        const auto parts = static_cast<unsigned>(std::clamp<std::int64_t>(
            (to - from) / kLeastShare, 1, static_cast<std::int64_t>(threads_at_most())));
        std::array<std::size_t, kThreads> work{};
        std::atomic<std::int64_t> next{from};
        in_parallel(parts, [&](unsigned part) {
            std::size_t done = 0;
            for (std::int64_t at; (at = next.fetch_add(kChunk, std::memory_order_relaxed)) < to;)
                for (std::int64_t i = at; i < std::min(to, at + kChunk); ++i)
                    done += visit(i, part);
            work[part] = done;
        });
        for (const std::size_t w : work) poller.count(w);
    }
}

// Moves every balance to the stake of most value, where it gains clearly
// over the one held, and raises its value to what that stake gives on the
// values held. The new strategy's chance is at least
// the values raised everywhere, as every stake gains at least its value on
// them: every improvement and solve raise the values, and no strategy
// comes again.
struct Improved {
    bool moved = false;
    std::size_t searched = 0;  // the balances searched
};
Improved improve(const Lattice& l, Counts& stake, Values& v, Settled& settled, Poller& poller,
                 std::optional<Bounds>& bounds, Extras& extras) {
    // What the search holds besides the bounds, taken first: those that do
    // not fit the budget left are done without.
    settled.update(v.hi, stake);
    Doubles raised(v.hi.size(), 0.0, v.hi.get_allocator());
    if (!bounds) {
        bounds.emplace(l, v.hi, extras.spans);
        extras.spanned = extras.spanned || bounds->increments.usable();
    }
    const Ceiling& ceiling = bounds->ceiling;
    const Increments& increments = bounds->increments;
    const double room = settled.room();
    std::array<Share<Improved>, kThreads> found{};
    each_balance(l, poller, [&](std::int64_t i, unsigned part) -> std::size_t {
        const auto at = static_cast<std::size_t>(i);
        if (stake[i] == 0 || settled.unmoved(at)) return 1;
        const std::int64_t held = stake[i];
        double magnitude;
        double best = gain37(l, v.hi, i, held, magnitude);
        std::int64_t choice = held;
        Rivals rivals(settled.naming());
        // A stake replaces the best so far only where it gains on it by
        // its share, so the stakes are tried in the plain loop's order, and
        // what a stake pushes out is another's.
        auto try_stake = [&](std::int64_t k) {
            const double g = gain37(l, v.hi, i, k, magnitude);
            if (g > best + kGainInDoubles * magnitude) {
                rivals.offer(best, choice);
                best = g;
                choice = k;
            } else if (k != choice && k != held) {
                rivals.offer(g, k);
            }
        };
        // Where the margin over every stake it does not name holds, those
        // are behind the stake held all along, so none of them can replace
        // it: the named ones alone are tried, as a search would try them.
        if (settled.holds(at)) {
            const std::array<std::int64_t, kNear> near = settled.named(at);
            int tried = 0;
            for (; tried < kNear && near[tried] != 0; ++tried) try_stake(near[tried]);
            if (choice != held) {
                found[part].value.moved = true;
                raised[i] = best / kPockets;
                const double was = gain37(l, v.hi, i, held, magnitude);
                settled.moved_to_named(at, held, choice, best - was);
                stake[i] = choice;
            } else {
                settled.kept(at);
            }
            return 1 + static_cast<std::size_t>(tried);
        }
        ++found[part].value.searched;
        const double held_gain = best;
        // A run whose bound is no more than the best so far holds no stake
        // that gains on it by the margin; it is passed over only where it
        // leaves the room, so that the margin kept is worth keeping, or
        // where it is no more than what the stakes not named may gain: the
        // margin is no wider than that anyway.
        auto skip = [&](std::int64_t k1, std::int64_t k2) {
            double m;
            if (!ceiling.usable()) return false;
            const double pass = std::min(best, std::max(best - room, rivals.rest));
            // A run holding the stake held is opened without its bound where
            // that stake alone gains more than the bound has to pass.
            if (k1 <= held && held <= k2 && held_gain > pass) return false;
            const double bound = run_gain37(ceiling, increments, v.hi, i, k1, k2, m);
            if (!(bound <= pass)) return false;
            rivals.exceed(bound);
            return true;
        };
        const std::size_t looked = each_stake(l.most(i), skip, try_stake);
        settled.set(at, best - rivals.rest, choice == held, rivals);
        if (choice != held) {
            found[part].value.moved = true;
            raised[i] = best / kPockets;
        }
        stake[i] = choice;
        return looked;
    });
    // The bounds are raised with the values where the list of those raised fits.
    std::size_t rises = 0;
    for (std::size_t i = 0; i < raised.size(); ++i) rises += raised[i] > v.hi[i];
    Counts rose(Counted<std::int64_t>(*v.hi.get_allocator().budget));
    try {
        rose.reserve(rises);
    } catch (const TooMuchMemory&) {
        bounds.reset();
    }
    for (std::size_t i = 0; i < raised.size(); ++i) {
        if (raised[i] > v.hi[i]) {
            v.hi[i] = raised[i];
            v.lo[i] = 0.0;
            if (bounds) rose.push_back(static_cast<std::int64_t>(i));
        }
    }
    if (bounds) {
        bounds->ceiling.raise(v.hi, rose);
        if (!bounds->increments.raise(v.hi, rose)) bounds.reset();
    }
    Improved result;
    for (const auto& [part] : found) {
        result.moved = result.moved || part.moved;
        result.searched += part.searched;
    }
    return result;
}

// The check of every state and stake against the values held: the most any
// stake gains over them and the most the strategy falls short of them, in
// 37ths with their rounding; stakes that gain beyond doubt replace the ones
// held.
struct Check {
    double gain = 0.0, shortfall = 0.0;
    bool moved = false;
};
Check check(const Lattice& l, Counts& stake, const Values& v, Settled& settled, Poller& poller) {
    settled.update(v.hi, stake);
    const Ceiling ceiling(l, v.hi);
    const Increments increments(l, v.hi, ceiling);
    const double room = settled.room();
    std::array<Share<Check>, kThreads> found{};
    each_balance(l, poller, [&](std::int64_t i, unsigned part) -> std::size_t {
        if (stake[i] == 0) return 1;
        Check& result = found[part].value;
        const std::int64_t held = stake[i];
        std::int64_t choice = held;
        double best = 0.0;
        // Where a rough gain with room for every rounding and low part is
        // below 0, so is the exact one: such a stake neither gains nor can
        // replace the one held. A run is passed over where its bound is, and
        // it leaves the room or is no more than a rival already found.
        auto slack = [](double magnitude) { return 0x1p-48 * magnitude + 1e-300; };
        auto exactly = [&](std::int64_t k, double magnitude) {
            const double exact = exact_gain37(l, v, i, k);
            const double rounding = 0x1p-98 * magnitude + 1e-300;
            result.gain = std::max(result.gain, exact + rounding);
            if (k == held) result.shortfall = std::max(result.shortfall, -exact + rounding);
            else if (exact > best && exact > kGainExact * magnitude + kGainFloor) {
                best = exact;
                choice = k;
            }
            return exact;
        };
        double magnitude;
        const double ahead = gain37(l, v.hi, i, held, magnitude);
        const bool holds = settled.holds(static_cast<std::size_t>(i), exactly(held, magnitude));
        double rival = -std::numeric_limits<double>::infinity();
        auto skip = [&](std::int64_t k1, std::int64_t k2) {
            double m;
            if (!ceiling.usable()) return false;
            auto below = [&](double bound) {
                return bound - kPockets * v.hi[i] + slack(m) < 0.0 &&
                       bound <= std::max(ahead - room, rival);
            };
            const double bound = run_gain37(ceiling, increments, v.hi, i, k1, k2, m);
            if (!below(bound)) return false;
            rival = std::max(rival, bound);
            return true;
        };
        auto try_stake = [&](std::int64_t k) {
            if (k == held) return;
            const double g = gain37(l, v.hi, i, k, magnitude);
            rival = std::max(rival, g);
            if (g - kPockets * v.hi[i] + slack(magnitude) < 0.0) return;
            exactly(k, magnitude);
        };
        // Where the margin holds, every stake but those named gains less
        // than the one held, which does not gain: the named are tried alone.
        if (holds) {
            const std::array<std::int64_t, kNear> near = settled.named(static_cast<std::size_t>(i));
            int tried = 0;
            for (; tried < kNear && near[tried] != 0; ++tried) try_stake(near[tried]);
            if (choice != held) {
                settled.set(static_cast<std::size_t>(i), 0.0);
                stake[i] = choice;
                result.moved = true;
            }
            return 1 + static_cast<std::size_t>(tried);
        }
        const std::size_t looked = each_stake(l.most(i), skip, try_stake);
        settled.set(static_cast<std::size_t>(i), choice != held ? 0.0 : ahead - rival);
        if (choice != held) {
            stake[i] = choice;
            result.moved = true;
        }
        return looked;
    });
    Check result;
    for (const auto& [part] : found) {
        result.gain = std::max(result.gain, part.gain);
        result.shortfall = std::max(result.shortfall, part.shortfall);
        result.moved = result.moved || part.moved;
    }
    return result;
}

// The best play, with the extras wanted where they fit; `extras` tells
// which it took.
BestPlay play(const Game& game, const Limits& limits, const std::function<void()>& poll,
              Extras& extras) {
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
    Poller poller(poll, kPollEvery);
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
        const Held threads(budget, kThreads - 1, kThreadBytes);
        // One set of threads for every parallel step of the search and the
        // solves, where the balances are enough to share out.
        std::optional<KeptThreads> kept_threads;
        if (l.n >= 2 * kLeastShare) kept_threads.emplace();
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
        Settled settled(l, budget, extras.names);
        extras.named = settled.naming();
        Kept kept;
        // Each strategy's values are refined to the end only where no stake
        // gains on them: its solve is kept meanwhile, where it leaves the
        // improvement room for its bounds twice over, else finished at once.
        std::optional<Evaluation> held;
        const double search_bytes =
            static_cast<double>(l.n) *
            (std::bit_width(static_cast<std::uint64_t>(units)) * 2.0 * sizeof(float) +
             2.0 * sizeof(double));
        const auto evaluate = [&](double enough) {
            held.reset();
            held.emplace(l, stake, v, kept, budget, poller);
            held->refine(enough);
            if (enough == kFinal || static_cast<double>(budget.room()) < 2.0 * search_bytes) {
                held->refine(kFinal);
                held.reset();
            }
        };
        evaluate(kChoosing);
        for (int round = 0; round < kMaxPolicies; ++round) {
            // Where one balance's new stake makes another's better, the other
            // moves in the next pass over the values the new stakes give at
            // once, not after the next solve: a pass costs little where few
            // balances are left unsettled, a solve as much as ever. Where the
            // moves are many and spread out, the passes leave most balances
            // unsettled: once they have searched half the balances, the
            // values are solved again.
            int passes = 0;
            std::size_t searched = 0;  // by the passes after the first
            std::optional<Bounds> bounds;
            for (; passes < kMaxPolicies; ++passes) {
                const Improved pass = improve(l, stake, v, settled, poller, bounds, extras);
                if (!pass.moved) break;
                if (passes > 0) searched += pass.searched;
                if (static_cast<double>(searched) > kPassesSearch * static_cast<double>(l.n)) {
                    ++passes;
                    break;
                }
            }
            if (passes == 0) break;
            evaluate(kChoosing);
        }
        if (held) held->refine(kFinal);
        held.reset();
        c = check(l, stake, v, settled, poller);
        for (int round = 0; round < kMaxPolicies && c.moved; ++round) {
            evaluate(kFinal);
            c = check(l, stake, v, settled, poller);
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

}  // namespace

// The extras take memory the rest may want later: where the budget then
// runs out, the play is found again without the names, as it would have
// been, and then without the spans as well, so that a budget that serves
// the search without them is not refused for the room it leaves them.
BestPlay best_play(const Game& game, const Limits& limits, const std::function<void()>& poll) {
    Extras extras;
    for (;;) {
        try {
            return play(game, limits, poll, extras);
        } catch (const TooMuchMemory&) {
            if (extras.named) extras = {false, true};
            else if (extras.spanned) extras = {false, false};
            else throw;
        }
    }
}

}  // namespace tervik::solver
