#include "sparse_lu.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include "order.hpp"
#include "parallel.hpp"
#include "poller.hpp"
#include "prefetch.hpp"

namespace tervik::solver {
namespace {

// Rows of the dense block eliminated together: the panel stays in cache
// while the finished rows pass on to it, spread over up to kThreads threads.
constexpr std::size_t kPanel = 128;
// The least rows of a panel worth a thread of their own.
constexpr std::size_t kRowsPerThread = 16;
// Incomplete factors short of room look at their rate every so many rows,
// count an entry ahead as so many times its bytes (the chunks' room left
// empty, and a margin), and then drop chances so much larger.
constexpr std::size_t kRateRows = 1024;
constexpr double kRoomPerEntry = 1.05;
constexpr double kCoarser = 1.25;
// A row's moves to earlier rows are looked up so many rows ahead, their
// starts, pivots and chances of ending brought in, and their rows' first
// entries so many rows ahead: each row takes up rows far back, read little
// else from them, and would wait for each in turn.
constexpr std::size_t kStartsAhead = 16, kRowsAhead = 8;
// Finished rows passed on together between two polls.
constexpr std::size_t kStretch = 128;
// Incomplete factors drop a chance to an earlier state at this many times
// the least chance they keep to a later one: in the balance order those
// fill the most, and dropping them harder halves the factors for about as
// good a preconditioner.
constexpr double kLowerDrop = 3.0;

// The row being built, in a dense scratch: its reduced chances, which
// columns are set, the earlier columns still to eliminate (sorted, the
// smallest last), the later ones. The earlier ones are few, a column filled
// in mostly lands among the smallest, and each is taken from the end:
// cheaper than a heap, and the same columns in the same order. The two
// lists are kept at their capacity, their counts held apart while a row is
// built, and grown as push_back grows a vector: the same bytes at the same
// turns.
struct Scratch {
    Scratch(std::size_t n, const Counted<char>& alloc)
        : work(n, 0.0, alloc), set(n, 0, alloc), earlier(alloc), later(alloc) {}
    CountedVector<double> work;
    CountedVector<char> set;
    CountedVector<std::int32_t> earlier, later;
};

// Room for one more at the end of `list`, kept at its capacity: returns its
// entries.
std::int32_t* room_for_one_more(CountedVector<std::int32_t>& list) {
    list.push_back(0);
    list.resize(list.capacity());
    return list.data();
}

// What a row of the factors reads and writes besides the scratch: the
// chain's moves, each state's row (none where the rows are the chain's
// order), the rows of the factors so far, their pivots, the chances of
// ending, and the dense block of the rows from `dense_from` on.
template <class Chance>
struct Building {
    const Chain& chain;
    const std::int32_t* order;
    const std::int32_t* position;
    FactorRows<Chance>& lower;
    FactorRows<Chance>& upper;
    double* pivot;
    double* ended;
    std::size_t dense_from;
    double* block;
};

// What building a row took: the entries kept, and the steps for the poll.
struct RowWork {
    std::size_t kept, steps;
};

// Built on its own, so that the compiler gives the row's loops the
// registers they need rather than sharing them with the loop over the rows.
#if defined(_MSC_VER)
#define TERVIK_ODDS_OWN_REGISTERS __declspec(noinline)
#elif defined(__GNUC__)
#define TERVIK_ODDS_OWN_REGISTERS __attribute__((noinline))
#else
#define TERVIK_ODDS_OWN_REGISTERS
#endif

// Builds row i of the factors from the moves of its state: its chances to
// the earlier states are eliminated in order, passing on along their rows of
// U, into row i of L; its chances to the later states, from `least` on (or
// its largest, where the row cannot end the run), make row i of U, and its
// pivot is the chance of leaving its state; a chance to an earlier state
// under kLowerDrop times `least` is dropped. A row of the block (`kBlock`)
// takes the block's columns into the block, to be eliminated there, the
// returns to i as well, into the slot of its pivot, which is never read; only
// the sparse columns go through the scratch. A sparse row marks its own
// column set, so that a return to i (implied by the pivot) gathers in its
// scratch slot, never read either, instead of being told apart at each entry.
template <bool kBlock, class Chance>
TERVIK_ODDS_OWN_REGISTERS RowWork build_row(const Building<Chance>& b, Scratch& s, std::size_t i,
                                            double least) {
    double* const work = s.work.data();
    char* const set = s.set.data();
    std::int32_t* earlier = s.earlier.data();
    std::int32_t* later = s.later.data();
    std::size_t earlier_room = s.earlier.size(), later_room = s.later.size();
    std::size_t earlier_left = 0, later_count = 0;
    const auto si = static_cast<std::int32_t>(i);
    const std::size_t t = b.dense_from;
    double* const row = kBlock ? b.block + (i - t) * (b.chain.size() - t) : nullptr;
    auto add = [&](std::int32_t j, double w) {
        if constexpr (kBlock) {
            if (static_cast<std::size_t>(j) >= t) {
                row[j - t] += w;
                return;
            }
        }
        if (!set[j]) {
            set[j] = 1;
            if (j < si) {
                if (earlier_left == earlier_room) {
                    earlier = room_for_one_more(s.earlier);
                    earlier_room = s.earlier.size();
                }
                std::int32_t* at = earlier + earlier_left++;
                for (; at != earlier && at[-1] < j; --at) *at = at[-1];
                *at = j;
            } else {
                if (later_count == later_room) {
                    later = room_for_one_more(s.later);
                    later_room = s.later.size();
                }
                later[later_count++] = j;
            }
        }
        work[j] += w;
    };
    if constexpr (!kBlock) set[i] = 1;
    const Chain& chain = b.chain;
    const std::size_t state = b.order ? static_cast<std::size_t>(b.order[i]) : i;
    double end = 0.0;
    for (int m = 0; m < chain.stride; ++m) {
        const std::int32_t to = chain.target[state * chain.stride + m];
        const double w = chain.weight[state * chain.stride + m];
        if (to < 0) end += w;
        else add(b.position ? b.position[to] : to, w);
    }
    // Eliminate the earlier states in order: their chances pass on.
    RowWork done{0, 0};
    const double lower_least = kLowerDrop * least;
    const double* const pivot = b.pivot;
    const double* const ended = b.ended;
    const typename FactorRows<Chance>::Reader upper_rows(b.upper);
    typename FactorRows<Chance>::Appender lower(b.lower);
    while (earlier_left > 0) {
        const std::int32_t p = earlier[--earlier_left];
        const double w = work[p];
        work[p] = 0.0;
        set[p] = 0;
        if (w < lower_least) continue;
        const double l = w / pivot[p];
        lower.push_back(p, l);
        ++done.kept;
        end += l * ended[p];
        const typename FactorRows<Chance>::Row up = upper_rows[p];
        for (std::size_t e = 0; e < up.size; ++e) add(up.index[e], l * up.chance[e]);
        done.steps += up.size + 1;
    }
    b.ended[i] = end;
    lower.end_row();
    typename FactorRows<Chance>::Appender upper(b.upper);
    if constexpr (!kBlock) {
        work[i] = 0.0;
        set[i] = 0;
        double leave = end;
        // Incomplete factors keep at least a row's largest chance on where
        // the row cannot end the run.
        double keep = least;
        if (!(leave > 0.0)) {
            double largest = 0.0;
            for (std::size_t k = 0; k < later_count; ++k)
                largest = std::max(largest, work[later[k]]);
            keep = std::min(keep, largest);
        }
        for (std::size_t k = 0; k < later_count; ++k) {
            const std::int32_t j = later[k];
            if (work[j] >= keep) {
                upper.push_back(j, work[j]);
                ++done.kept;
                leave += work[j];
            }
            work[j] = 0.0;
            set[j] = 0;
        }
        b.pivot[i] = leave;
        if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
    }
    upper.end_row();
    return done;
}

// Where the compiler can, the block's loops are built for AVX2 as well, and
// that build runs where the processor has it: the same multiplies and adds
// in the same order (no fused multiply-add), so the very same results. The
// choice is made by the loader's indirect functions, which only glibc's ELF
// loader has (not MinGW's PE, not MSVC). ThreadSanitizer's runtime is not
// up yet when the loader runs their resolvers, so its builds take the plain
// loops.
#if defined(__SANITIZE_THREAD__)
#define TERVIK_ODDS_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TERVIK_ODDS_THREAD_SANITIZER
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && defined(__has_attribute) && \
    !defined(TERVIK_ODDS_THREAD_SANITIZER)
#if __has_attribute(target_clones)
#define TERVIK_ODDS_WIDE __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TERVIK_ODDS_WIDE
#define TERVIK_ODDS_WIDE
#endif

// The rows from .. to - 1, their multipliers already in the rows i .. i + 3,
// passed on to those rows' columns j .. j + 7, the sums held in registers
// throughout: with the compiler's vector types where it has them, else in
// plain loops.
constexpr std::size_t kRows = 4, kColumns = 8;
#if defined(__GNUC__)
typedef double Quad __attribute__((vector_size(32)));

// By reference: a vector passed by value would take the AVX calling
// convention in one build and not in the other.
void load(Quad& v, const double* p) { std::memcpy(&v, p, sizeof v); }
void store(double* p, const Quad& v) { std::memcpy(p, &v, sizeof v); }

TERVIK_ODDS_WIDE
void pass_tile(double* block, std::size_t d, std::size_t from, std::size_t to, std::size_t i,
               std::size_t j) {
    double* const t0 = block + i * d + j;
    double* const t1 = t0 + d;
    double* const t2 = t1 + d;
    double* const t3 = t2 + d;
    Quad s0, s1, s2, s3, s4, s5, s6, s7, r0, r1;
    load(s0, t0);
    load(s1, t0 + 4);
    load(s2, t1);
    load(s3, t1 + 4);
    load(s4, t2);
    load(s5, t2 + 4);
    load(s6, t3);
    load(s7, t3 + 4);
    const double* const l0 = block + i * d;
    const double* const l1 = l0 + d;
    const double* const l2 = l1 + d;
    const double* const l3 = l2 + d;
    for (std::size_t k = from; k < to; ++k) {
        load(r0, block + k * d + j);
        load(r1, block + k * d + j + 4);
        const double m0 = l0[k], m1 = l1[k], m2 = l2[k], m3 = l3[k];
        s0 = s0 + m0 * r0;
        s1 = s1 + m0 * r1;
        s2 = s2 + m1 * r0;
        s3 = s3 + m1 * r1;
        s4 = s4 + m2 * r0;
        s5 = s5 + m2 * r1;
        s6 = s6 + m3 * r0;
        s7 = s7 + m3 * r1;
    }
    store(t0, s0);
    store(t0 + 4, s1);
    store(t1, s2);
    store(t1 + 4, s3);
    store(t2, s4);
    store(t2 + 4, s5);
    store(t3, s6);
    store(t3 + 4, s7);
}
#else
void pass_tile(double* block, std::size_t d, std::size_t from, std::size_t to, std::size_t i,
               std::size_t j) {
    double s[kRows][kColumns];
    for (std::size_t a = 0; a < kRows; ++a)
        for (std::size_t b = 0; b < kColumns; ++b) s[a][b] = block[(i + a) * d + j + b];
    for (std::size_t k = from; k < to; ++k)
        for (std::size_t a = 0; a < kRows; ++a) {
            const double m = block[(i + a) * d + k];
            for (std::size_t b = 0; b < kColumns; ++b) s[a][b] = s[a][b] + m * block[k * d + j + b];
        }
    for (std::size_t a = 0; a < kRows; ++a)
        for (std::size_t b = 0; b < kColumns; ++b) block[(i + a) * d + j + b] = s[a][b];
}
#endif

// Passes the finished rows from .. to - 1 of the block on to the later rows
// lo .. hi - 1 in turn, as eliminating each would: row i takes row k as
// ri[j] = ri[j] + l * rk[j], l = ri[k] / pivot[k], in the order of k. The
// multipliers of each row first, over the stretch's own columns; then the
// columns after it, a tile of rows and columns at a time held in registers
// while the stretch's rows pass on: the same sums in the same order.
TERVIK_ODDS_WIDE
void pass_stretch(double* block, std::size_t d, std::size_t from, std::size_t to, std::size_t lo,
                  std::size_t hi, const double* pivot, double* ended) {
    for (std::size_t i = lo; i < hi; ++i) {
        double* const ri = block + i * d;
        for (std::size_t k = from; k < to; ++k) {
            const double l = ri[k] / pivot[k];
            ri[k] = l;
            ended[i] += l * ended[k];
            const double* const rk = block + k * d;
            for (std::size_t j = k + 1; j < to; ++j) ri[j] += l * rk[j];
        }
    }
    std::size_t i = lo;
    for (; i + kRows <= hi; i += kRows) {
        std::size_t j = to;
        for (; j + kColumns <= d; j += kColumns) pass_tile(block, d, from, to, i, j);
        for (std::size_t a = 0; a < kRows; ++a) {
            double* const ri = block + (i + a) * d;
            for (std::size_t k = from; k < to; ++k)
                for (std::size_t jj = j; jj < d; ++jj) ri[jj] += ri[k] * block[k * d + jj];
        }
    }
    for (; i < hi; ++i) {
        double* const ri = block + i * d;
        for (std::size_t k = from; k < to; ++k)
            for (std::size_t j = to; j < d; ++j) ri[j] += ri[k] * block[k * d + j];
    }
}

// ri[from ..] += l * rk[from ..].
TERVIK_ODDS_WIDE
void pass_one(double* ri, const double* rk, double l, std::size_t from, std::size_t d) {
    for (std::size_t j = from; j < d; ++j) ri[j] += l * rk[j];
}

}  // namespace

template <class Chance>
Factors<Chance>::Factors(Budget& budget)
    : lower_(budget),
      upper_(budget),
      pivot_(Counted<double>(budget)),
      pivot_chance_(Counted<Chance>(budget)),
      order_(Counted<std::int32_t>(budget)),
      block_(Counted<double>(budget)),
      scratch_(Counted<Chance>(budget)) {}

template <class Chance>
Factors<Chance>::Factors(const Chain& chain, Budget& budget, const std::function<void()>& poll)
    : Factors(budget) {
    Order order = elimination_order(chain, budget, poll);
    order_ = std::move(order.states);
    dense_from_ = order.dense_from;
    factorise(chain, poll, 0.0, 0.0);
}

template <class Chance>
Factors<Chance>::Factors(const Chain& chain, Budget& budget, const std::function<void()>& poll,
                         double drop, double coarsest)
    : Factors(budget) {
    const std::size_t n = chain.size();
    dense_from_ = n;
    in_chain_order_ = true;
    scratch_.resize(n);
    factorise(chain, poll, drop * kPockets, std::max(drop, coarsest) * kPockets);
    pivot_chance_.assign(pivot_.begin(), pivot_.end());
}

template <class Chance>
void Factors<Chance>::factorise(const Chain& chain, const std::function<void()>& poll, double least,
                                double most_least) {
    const std::size_t n = chain.size();
    const std::size_t t = dense_from_, d = n - t;
    Budget& budget = *pivot_.get_allocator().budget;
    const Counted<char> alloc(budget);
    // Each state's row in the factors, where that is not the state itself.
    CountedVector<std::int32_t> position(in_chain_order_ ? 0 : n, alloc);
    for (std::size_t k = 0; k < position.size(); ++k)
        position[order_[k]] = static_cast<std::int32_t>(k);
    auto row_of = [&](std::int32_t state) { return in_chain_order_ ? state : position[state]; };
    pivot_.resize(n);
    CountedVector<double> ended(n, alloc);  // chance of ending the run, reduced

    Scratch scratch(n, alloc);
    lower_.reserve(n);
    upper_.reserve(n);
    Poller poller(poll);
    poller.count(n);  // the set-up above touched every state
    // The entries kept, and those when the rows' rate was last looked at.
    std::size_t kept = 0, kept_before = 0;
    // Calls bring(r) for the earlier rows r that row k moves to.
    auto moves_back = [&](std::size_t k, const auto& bring) {
        const std::size_t state = in_chain_order_ ? k : static_cast<std::size_t>(order_[k]);
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[state * chain.stride + m];
            if (to < 0) continue;
            const auto r = static_cast<std::size_t>(row_of(to));
            if (r < k) bring(r);
        }
    };
    Building<Chance> building{chain,
                              in_chain_order_ ? nullptr : order_.data(),
                              in_chain_order_ ? nullptr : position.data(),
                              lower_,
                              upper_,
                              pivot_.data(),
                              ended.data(),
                              t,
                              nullptr};

    for (std::size_t i = 0; i < n; ++i) {
        if (i == t) {
            block_.assign(d * d, 0.0);
            building.block = block_.data();
        }
        if (i + kStartsAhead < t) {
            moves_back(i + kStartsAhead, [&](std::size_t r) {
                upper_.prefetch_start(r);
                prefetch(pivot_.data() + r);
                prefetch(ended.data() + r);
            });
        }
        if (i + kRowsAhead < t) {
            moves_back(i + kRowsAhead, [&](std::size_t r) {
                if (r < i) upper_.prefetch_row(r);
            });
        }
        const RowWork done = i < t ? build_row<false>(building, scratch, i, least)
                                   : build_row<true>(building, scratch, i, least);
        kept += done.kept;
        poller.count(done.steps + 1);
        // The rows ahead take at least as many entries as the last ones, the
        // later balances tying to more states: where that many would pass
        // a share of the budget left, the rows ahead drop more, and where
        // they drop the most already, the factors are refused at once if
        // even those entries alone would pass the budget.
        if ((i + 1) % kRateRows == 0 && least > 0.0) {
            const double ahead = static_cast<double>(kept - kept_before) / kRateRows *
                                 static_cast<double>(n - i - 1);
            const double room = static_cast<double>(budget.room()) /
                                (FactorRows<Chance>::kEntryBytes * kRoomPerEntry);
            if (ahead > room && least < most_least) {
                least = std::min(most_least, least * kCoarser);
            } else if (ahead > room) {
                const auto entries = static_cast<std::size_t>(ahead);
                budget.give(budget.take(entries, FactorRows<Chance>::kEntryBytes));
            }
            kept_before = kept;
        }
    }
    eliminate_block(ended, poll);
}

template <class Chance>
void Factors<Chance>::eliminate_block(CountedVector<double>& ended,
                                      const std::function<void()>& poll) {
    const std::size_t t = dense_from_, d = pivot_.size() - t;
    double* const block = block_.data();
    double* const pivot = pivot_.data() + t;
    double* const end = ended.data() + t;
    const unsigned threads = threads_at_most();
    // A panel of rows at a time, the finished rows passing on to the whole
    // panel while it is in cache; every entry still takes the earlier rows
    // in order, as in the sparse rows, whatever the panels and the threads.
    for (std::size_t first = 0; first < d; first += kPanel) {
        const std::size_t last = std::min(d, first + kPanel), rows = last - first;
        const unsigned parts =
            static_cast<unsigned>(std::clamp<std::size_t>(rows / kRowsPerThread, 1, threads));
        // The finished rows a stretch at a time, polling in between.
        for (std::size_t from = 0; from < first; from += kStretch) {
            const std::size_t to = std::min(first, from + kStretch);
            in_parallel(parts, [&](unsigned part) {
                pass_stretch(block, d, from, to, first + rows * part / parts,
                             first + rows * (part + 1) / parts, pivot, end);
            });
            poll();
        }
        for (std::size_t k = first; k < last; ++k) {
            const double* const rk = block + k * d;
            double leave = end[k];
            for (std::size_t j = k + 1; j < d; ++j) leave += rk[j];
            if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
            pivot[k] = leave;
            for (std::size_t i = k + 1; i < last; ++i) {
                double* const ri = block + i * d;
                const double l = ri[k] / leave;
                ri[k] = l;
                end[i] += l * end[k];
                // Running over ri[i] too keeps the loop plain: that slot
                // gathers the returns to i, which the pivot implies, and is
                // never read.
                pass_one(ri, rk, l, k + 1, d);
            }
        }
    }
}

namespace {

// Runs solve(z) on b taken into the factors' order, and puts z back.
template <class Solve>
void in_order(const CountedVector<std::int32_t>& order, std::vector<double>& b,
              const Solve& solve) {
    std::vector<double> z(order.size());
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = b[order[k]];
    solve(z);
    for (std::size_t k = 0; k < z.size(); ++k) b[order[k]] = z[k];
}

}  // namespace

template <class Chance>
void Factors<Chance>::solve_transposed(std::vector<double>& b,
                                       const std::function<void()>& poll) const {
    if (in_chain_order_) {
        std::copy(b.begin(), b.end(), scratch_.begin());
        solve_scratch_transposed(poll);
        std::copy(scratch_.begin(), scratch_.end(), b.begin());
        return;
    }
    in_order(order_, b, [&](std::vector<double>& z) { solve_in_order_transposed(z.data(), poll); });
}

template <class Chance>
void Factors<Chance>::solve_scratch_transposed(const std::function<void()>& poll) const {
    solve_in_order_transposed(scratch_.data(), poll);
}

template <class Chance>
void Factors<Chance>::solve(std::vector<double>& b, const std::function<void()>& poll) const {
    if (in_chain_order_) {
        solve_in_order(b, poll);
        return;
    }
    in_order(order_, b, [&](std::vector<double>& z) { solve_in_order(z, poll); });
}

template <class Chance>
template <class Value>
void Factors<Chance>::solve_in_order_transposed(Value* z, const std::function<void()>& poll) const {
    const std::size_t n = pivot_.size();
    Poller poller(poll);
    using Row = typename FactorRows<Chance>::Row;
    // U^T z = b, forward: each z_p passes on along row p of U.
    const std::size_t t = dense_from_, d = n - t;
    Value* const zb = z + t;  // the block's part
    const Chance* const pivot = [&] {
        if constexpr (std::is_same_v<Chance, double>) return pivot_.data();
        else return pivot_chance_.data();
    }();
    upper_.template each_row<false>(t, poller, [&](std::size_t p, const Row& up) {
        const Value zp = z[p] /= static_cast<Value>(pivot[p]);
        for (std::size_t e = 0; e < up.size; ++e) z[up.index[e]] += up.chance[e] * zp;
        return up.size + 1;
    });
    for (std::size_t p = 0; p < d; ++p) {
        const Value zp = zb[p] /= static_cast<Value>(pivot_[t + p]);
        const double* const rp = block_.data() + p * d;
        for (std::size_t j = p + 1; j < d; ++j) zb[j] += static_cast<Value>(rp[j] * zp);
        poller.count(d - p);
    }
    // L^T x = z, backward: each x_k passes back along row k of L.
    lower_.template each_row<true>(n, poller, [&](std::size_t k, const Row& low) {
        const Value zk = z[k];
        if (k >= t) {
            const double* const rk = block_.data() + (k - t) * d;
            for (std::size_t j = 0; j < k - t; ++j) zb[j] += static_cast<Value>(rk[j] * zk);
        }
        for (std::size_t e = 0; e < low.size; ++e) z[low.index[e]] += low.chance[e] * zk;
        return low.size + (k >= t ? k - t + 1 : 1);
    });
}

template <class Chance>
void Factors<Chance>::solve_in_order(std::vector<double>& z,
                                     const std::function<void()>& poll) const {
    const std::size_t n = pivot_.size();
    Poller poller(poll);
    const std::size_t t = dense_from_, d = n - t;
    double* const zb = z.data() + t;  // the block's part
    using Row = typename FactorRows<Chance>::Row;
    // L z = b, forward: each row takes what its earlier ones pass on.
    lower_.template each_row<false>(n, poller, [&](std::size_t i, const Row& low) {
        double sum = z[i];
        for (std::size_t e = 0; e < low.size; ++e) sum += low.chance[e] * z[low.index[e]];
        if (i >= t) {
            const double* const ri = block_.data() + (i - t) * d;
            for (std::size_t j = 0; j < i - t; ++j) sum += ri[j] * zb[j];
        }
        z[i] = sum;
        return low.size + (i >= t ? i - t + 1 : 1);
    });
    // U x = z, backward; the block's rows have none of their own in upper_.
    upper_.template each_row<true>(n, poller, [&](std::size_t i, const Row& up) {
        double sum = z[i];
        if (i >= t) {
            const double* const ri = block_.data() + (i - t) * d;
            for (std::size_t j = i - t + 1; j < d; ++j) sum += ri[j] * zb[j];
        } else {
            for (std::size_t e = 0; e < up.size; ++e) sum += up.chance[e] * z[up.index[e]];
        }
        z[i] = sum / pivot_[i];
        return i >= t ? d - (i - t) : up.size + 1;
    });
}

template class Factors<double>;
template class Factors<float>;

}  // namespace tervik::solver
