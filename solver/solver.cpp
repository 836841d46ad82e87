#include "solver.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "budget.hpp"
#include "double_double.hpp"
#include "direct.hpp"
#include "krylov.hpp"
#include "moves_in.hpp"
#include "parallel.hpp"
#include "poller.hpp"
#include "residual.hpp"
#include "sparse_lu.hpp"
#include "staked.hpp"

namespace tervik::solver {
namespace {

constexpr int kMaxRefinements = 8;
// The incomplete factors' drop rule, what each iterative correction asks of
// its residual, in at most so many steps, and the bound it stops at: each
// correction gains some nine digits, so two reach a thousandth of the
// precision promised, where a third would cost as much again.
constexpr double kDrop = 1e-3;
// Where a level's stake is not a whole multiple of the one below, the
// balances its states reach interleave with those of the levels below, and
// the incomplete factors keep smaller chances: a few times the entries for
// a fifth of the steps.
constexpr double kInterleavedDrop = 3e-4;
// Without refunds, where the budget does not hold the factors of kDrop,
// their rows ahead drop up to so much: chances under a few thousandths
// still precondition well, in about as many steps.
constexpr double kCoarsestDrop = 4e-3;
constexpr double kReduction = 1e-9;
constexpr int kMostSteps = 60;
constexpr double kEnoughIteratively = 1e-15;
// An iterative solve bounds the chances' error absolutely, as complete
// factors do, but only the factors' sums without subtraction keep a small
// chance of reaching the goal right to its last digits: under this one
// kEnoughIteratively is no longer twelve digits of it, and at la partage
// the visits are refined on until its own bound is, or where rounding
// leaves too much of the residual for that, the complete factors solve the
// run again where they fit.
constexpr double kLeastIterative = 1e-3;

// The doubles a state takes in the refinement at most: the visits and a
// copy (in double-double), the residual, and the complete factors' copy of
// the right-hand side. The copy is made once a correction is done.
constexpr std::size_t kRefinementDoubles = 6;

// Solves (37 (I - Q))^T y = 37 e_start by `correct`, which overwrites a
// right-hand side with an approximate solution, then refines y against
// exact residuals until their bound is `enough(y)` or no longer halves.
template <class Enough, class Correct>
Visits refine(const Chain& chain, const MovesIn& in, const Enough& enough,
              const Correct& correct, const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    std::vector<double> r37(n, 0.0);
    r37[chain.start] = kPockets;
    correct(r37);
    Visits y(std::move(r37));
    r37.assign(n, 0.0);
    y.bound = residual(chain, in, y, r37, poll);
    for (int round = 0; round < kMaxRefinements && y.bound > enough(y); ++round) {
        correct(r37);
        Visits before = y;
        y.correct(r37);
        const double refined = residual(chain, in, y, r37, poll);
        if (!(refined < 0.5 * y.bound)) {
            if (!(refined < before.bound)) y = std::move(before);
            else y.bound = refined;
            break;
        }
        y.bound = refined;
        poll();
    }
    return y;
}

template <class Correct>
Visits refine(const Chain& chain, const MovesIn& in, double enough, const Correct& correct,
              const std::function<void()>& poll) {
    return refine(chain, in, [enough](const Visits&) { return enough; }, correct, poll);
}

// The chance of the goal the visits y give, in plain doubles, and the sum
// of the |terms| of its sums, in chances.
struct GoalSums {
    double chance = 0.0, magnitude = 0.0;
};

GoalSums goal_sums(const Chain& chain, const Visits& y) {
    GoalSums sums;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[i * chain.stride + m];
            if (to >= 0 || !chain.outcomes[~to].won()) continue;
            const double w = chain.weight[i * chain.stride + m];
            sums.chance += w * (y.hi[i] + y.lo[i]);
            sums.magnitude += w * (std::abs(y.hi[i]) + std::abs(y.lo[i]));
        }
    }
    sums.chance /= kPockets;
    sums.magnitude /= kPockets;
    return sums;
}

// How far to refine visits for an iterative solve: to kEnoughIteratively,
// and where the chance of the goal is under kLeastIterative on to half of
// kRequiredPrecision of it, so that its bound is relative, or as near as
// rounding lets the residual go: within twice least_bound(y) no correction
// can halve it.
double enough_relatively(const Chain& chain, const Visits& y) {
    if (y.bound > kEnoughIteratively) return kEnoughIteratively;
    const double chance = goal_sums(chain, y).chance;
    if (chance >= kLeastIterative) return kEnoughIteratively;
    return std::max(0.5 * kRequiredPrecision * chance, 2 * least_bound(y));
}

// The odds the visits y give, within its bound.
Odds tally(const Chain& chain, const Visits& y, const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    Poller poller(poll);
    Odds odds;
    odds.states = n;
    // Every spin is one visit to a state that bets; each move to an outcome
    // carries the visits of its state times its chance.
    DoubleDoubleSum spins, staked, goal;
    std::vector<DoubleDoubleSum> ends(chain.outcomes.size());
    for (std::size_t i = 0; i < n; ++i) {
        y.add_to(spins, 1.0, i);
        y.add_to(staked, static_cast<double>(stake_of(chain, i)), i);
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[i * chain.stride + m];
            if (to < 0) y.add_to(ends[~to], chain.weight[i * chain.stride + m], i);
        }
        poller.count(static_cast<std::size_t>(chain.stride));
    }
    DoubleDoubleSum balance;
    for (std::size_t o = 0; o < ends.size(); ++o) {
        // A chance is never below 0, so taking 0 for one only brings it closer.
        const double chance = std::max(0.0, ends[o].value() / kPockets);
        odds.finals.push_back({chain.outcomes[o], chance});
        if (chain.outcomes[o].won()) goal.add(chance);
        balance.add_product(static_cast<double>(chain.outcomes[o].balance), chance);
    }
    odds.probability = goal.value();
    odds.expected_spins = spins.value();
    odds.expected_staked = staked.value();
    odds.expected_final_balance = balance.value();
    // Past ||r||_1 the chances lose to rounding: each rounds twice (its
    // value() and the division), at most 2 u relative, and they add up to
    // about 1, so 2 u in total over the distribution and in the goal's sum;
    // the goal's value() once more, u; the double-double sums of `ends`
    // and `goal` some 2^-100. That is under 4 u, held with twice the room
    // as 4 kUlp = 8 u.
    odds.error_bound = y.bound + 4 * kUlp;
    // The goal's chance alone loses as much to rounding, but relative to its
    // own sums: 3 u of the |terms| they add, and 2 u^2 of them for each of
    // their double-double adds, fewer than 2^40. That is held as 4 u of the
    // terms' plain sum, 2 kUlp of the magnitude, whose own rounding (2^40 u
    // at most) the room covers. So the bound stays proven however far below
    // 1e-15 y.bound goes, and relative to a small chance.
    odds.probability_bound = std::min(
        odds.error_bound, (y.bound + 2 * kUlp * goal_sums(chain, y).magnitude) * (1.0 + kUlp));
    if (!(odds.error_bound <= kRequiredPrecision)) throw NotPrecise{odds.error_bound};
    return odds;
}

// The drop rule for the incomplete factors of a run.
double drop_for(const Rules& rules) {
    if (rules.la_partage) return kDrop;
    for (std::size_t l = 1; l < rules.levels.size(); ++l) {
        const Level& level = rules.levels[l];
        if (level.floor < rules.goal && level.stake % rules.levels[l - 1].stake != 0)
            return kInterleavedDrop;
    }
    return kDrop;
}

// The iterative solve's incomplete factors, made by `make`, with the
// refinement's room for the copy of the visits and for the factors' copy,
// which is free while a correction runs.
class IncompleteFactors final : public Preconditioner {
public:
    using Make = std::function<IncompleteLU(const std::function<void()>&)>;

    IncompleteFactors(Budget& budget, std::size_t n, Make make)
        : budget_(budget), n_(n), make_(std::move(make)) {}

    void build(const std::function<void()>& poll) override {
        vectors_.emplace(budget_, n_, (kKrylovVectors - 3) * sizeof(double));
        lu_.emplace(make_(poll));
    }
    void reset() noexcept override {
        lu_.reset();
        vectors_.reset();
    }
    bool built() const noexcept override { return lu_.has_value(); }
    const IncompleteLU& lu() const { return *lu_; }

private:
    Budget& budget_;
    std::size_t n_;
    Make make_;
    std::optional<Held> vectors_;
    std::optional<IncompleteLU> lu_;
};

}  // namespace

Odds solve(const Rules& rules, const Limits& limits, const std::function<void()>& poll) {
    Budget budget(limits.max_memory);
    const Chain chain = build_chain(rules, limits.max_states, budget, poll);
    Odds odds;
    odds.states = chain.size();
    if (chain.start < 0) {
        const Outcome& end = chain.outcomes[0];
        odds.probability = end.won() ? 1.0 : 0.0;
        odds.expected_final_balance = static_cast<double>(end.balance);
        odds.finals.push_back({end, 1.0});
        return odds;
    }
    const std::size_t n = chain.size();
    // A refusal from here on names all the states.
    auto naming_states = [n](auto&& take) {
        try {
            return take();
        } catch (TooMuchMemory& e) {
            e.states = n;
            throw;
        }
    };
    // The chain, and each outcome with its sum and result.
    const Held arrays = naming_states([&] {
        return Held(budget, 1,
                    n * Chain::bytes_per_state(chain.stride) +
                        chain.outcomes.capacity() *
                            (sizeof(Outcome) + sizeof(DoubleDoubleSum) +
                             sizeof(std::pair<Outcome, double>)));
    });
    const Held refinement = naming_states([&] {
        return Held(budget, 1,
                    n * kRefinementDoubles * sizeof(double) + (kThreads - 1) * kThreadBytes);
    });
    // The threads counted above, kept for all the work spread over them.
    KeptThreads threads;
    const MovesIn in = naming_states([&] { return MovesIn(chain, budget, poll); });
    // The visits, by complete factors or iteratively on incomplete ones.
    auto directly = [&](const SparseLU& lu) {
        const auto correct = [&](std::vector<double>& r) { lu.solve_transposed(r, poll); };
        return tally(chain, refine(chain, in, kUlp * kUlp, correct, poll), poll);
    };
    // Incomplete factors that keep the chances the run's stakes call for,
    // as far as the budget holds them, and then those of a coarser drop;
    // where even so the rows ahead outgrow the budget, those of kDrop from
    // the first row on.
    auto incomplete = [&](const std::function<void()>& polled) {
        const double coarsest = rules.la_partage ? kDrop : kCoarsestDrop;
        if (const double drop = drop_for(rules); drop != kDrop) {
            try {
                return IncompleteLU(chain, budget, polled, drop, coarsest);
            } catch (const TooMuchMemory&) {
            }
        }
        return naming_states(
            [&] { return IncompleteLU(chain, budget, polled, kDrop, coarsest); });
    };
    IncompleteFactors pre(budget, n, incomplete);
    auto iteratively = [&](const auto& enough) {
        // The factors' memory is given back on every way out.
        const struct Given {
            IncompleteFactors& pre;
            ~Given() { pre.reset(); }
        } given{pre};
        if (!pre.built()) naming_states([&] { pre.build(poll); });
        Odds odds = tally(chain,
                          refine(chain, in, enough,
                                 [&](std::vector<double>& r) {
                                     solve_iteratively(chain, in, pre.lu(), r, kReduction,
                                                       kMostSteps, poll);
                                 },
                                 poll),
                          poll);
        odds.below_bound = odds.probability < odds.probability_bound;
        pre.reset();
        poll();  // the factors' memory given back takes a while
        return odds;
    };
    // Without refunds the complete factors run where their structure shows
    // that they fit and pay. The refunds tie the balances so densely that
    // the iterative solve is far faster: a small chance it finds is refined
    // until its bound is relative, and solved again by the complete factors
    // only where rounding leaves too much of the residual for that.
    if (rules.la_partage) {
        std::optional<Odds> found;
        try {
            found = iteratively([&](const Visits& y) { return enough_relatively(chain, y); });
            if (found->probability >= kLeastIterative ||
                found->probability_bound <= kRequiredPrecision * found->probability)
                return *found;
        } catch (const NotPrecise&) {
        }
        try {
            return directly(naming_states([&] { return SparseLU(chain, budget, poll); }));
        } catch (const TooMuchMemory&) {
            if (!found) throw;
            return *found;
        }
    }
    std::optional<SparseLU> lu;
    naming_states([&] { choose_factors(chain, budget, threads, poll, lu, pre); });
    if (lu) return directly(*lu);
    return iteratively(kEnoughIteratively);
}

}  // namespace tervik::solver
