#include "sparse_lu.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <type_traits>
#include <utility>

#include "order.hpp"
#include "parallel.hpp"
#include "poller.hpp"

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
// Finished rows passed on together between two polls.
constexpr std::size_t kStretch = 128;
// Incomplete factors drop a chance to an earlier state at this many times
// the least chance they keep to a later one: in the balance order those
// fill the most, and dropping them harder halves the factors for about as
// good a preconditioner.
constexpr double kLowerDrop = 3.0;

// Where the compiler can, the block's loops are built for AVX2 as well, and
// that build runs where the processor has it: the same multiplies and adds
// in the same order (no fused multiply-add), so the very same results. The
// choice is made by the loader's indirect functions, which only glibc's ELF
// loader has (not MinGW's PE, not MSVC).
#if defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && defined(__has_attribute)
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

// Pushes j onto the heap of earlier columns, smallest first; pops the least.
void push_earlier(CountedVector<std::int32_t>& heap, std::int32_t j) {
    heap.push_back(j);
    std::push_heap(heap.begin(), heap.end(), std::greater<>{});
}
std::int32_t pop_earlier(CountedVector<std::int32_t>& heap) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>{});
    const std::int32_t p = heap.back();
    heap.pop_back();
    return p;
}
// Gives the empty heap the room that pushing `size` columns one by one
// would have left it: the same bytes taken from the budget, in turn.
void grow_to(CountedVector<std::int32_t>& heap, std::size_t size) {
    if (heap.capacity() >= size) return;
    while (heap.size() < size) heap.push_back(0);
    heap.clear();
}

// Incomplete factors of at least so many rows begin their rows on threads
// of their own, each row up to the columns of the kLag rows before it:
// those are the columns it takes up last, and the rows before it are the
// last to be built. This thread then takes up the rest in turn, the same
// sums in the same order. A row begun so holds at most kAheadMost columns
// (else this thread builds it whole), kRing rows are begun at most, and the
// factor's first kChunksAhead chunks are read there.
constexpr std::size_t kLeastRowsAhead = std::size_t{1} << 14;
constexpr std::size_t kLag = 6;
constexpr std::size_t kAheadMost = 192;
constexpr std::size_t kRing = 12;
constexpr std::size_t kChunksAhead = 1024;
// Waits spin so many times before they yield.
constexpr unsigned kSpins = 1u << 12;

// Row i as begun ahead: its reduced chance of ending so far; its chances
// l kept to earlier rows, each with the heap's most columns so far and the
// later columns set before it; the later columns in the order first set,
// the earlier ones still to eliminate, with their reduced chances; the
// heap's most columns; the steps taken.
struct RowAhead {
    bool whole;  // too many columns: to be built here whole
    double ended;
    std::size_t lowers, laters, earliers, heap, steps;
    std::int32_t lower[kAheadMost];
    double lower_chance[kAheadMost];
    std::uint32_t lower_heap[kAheadMost], lower_later[kAheadMost];
    std::int32_t later[kAheadMost];
    double later_chance[kAheadMost];
    std::int32_t earlier[kAheadMost];
    double earlier_chance[kAheadMost];
};

// Rows of incomplete factors begun on helper threads, ahead of the thread
// that builds them in turn. The helpers only read what the building thread
// has published: the rows built (up to the one before the last, whose end a
// new chunk may still move), their pivots and chances of ending, and the
// drop for the rows of the stretch since its rate was last looked at; they
// allocate nothing, and the rows they begin take the same sums in the same
// order as the building thread would. Their memory, some 170 KiB, is part
// of what the solve counts for its threads.
template <class Chance>
class RowsAhead {
public:
    RowsAhead(const Chain& chain, const FactorRows<Chance>& upper, const double* pivot,
              const double* ended, double least, unsigned helpers)
        : chain_(chain),
          start_(upper.starts()),
          pivot_(pivot),
          ended_(ended),
          helpers_(helpers),
          ring_(std::make_unique<Slot[]>(kRing)),
          chunks_(std::make_unique<typename FactorRows<Chance>::Chunked[]>(kChunksAhead)),
          least_(least) {
        for (std::size_t k = 0; k < kRing; ++k) ring_[k].tag.store(tag(k, kFree));
    }

    // Row i as begun ahead, or null where it is to be built here whole.
    const RowAhead* take(std::size_t i) {
        Slot& slot = ring_[i % kRing];
        std::uint64_t now = tag(i, kFree);
        if (slot.tag.compare_exchange_strong(now, tag(i, kMine), std::memory_order_acq_rel))
            return nullptr;
        for (unsigned k = 0; slot.tag.load(std::memory_order_acquire) != tag(i, kReady); ++k)
            if (k >= kSpins) std::this_thread::yield();
        return slot.row.whole ? nullptr : &slot.row;
    }
    // Row i is built, its row of `upper`, pivot and chance of ending in
    // place; `least` is the drop of the rows after it.
    void built(std::size_t i, const FactorRows<Chance>& upper, double least) {
        // A chunk's size is read once a later one is begun.
        for (const std::size_t c = upper.chunks(); seen_ < c; ++seen_) {
            if (seen_ > 0 && seen_ - 1 < kChunksAhead) chunks_[seen_ - 1].size = upper.chunk(seen_ - 1).size;
            if (seen_ < kChunksAhead) chunks_[seen_] = upper.chunk(seen_);
        }
        least_.store(least, std::memory_order_relaxed);
        ring_[i % kRing].tag.store(tag(i + kRing, kFree), std::memory_order_release);
        built_.store(i + 1, std::memory_order_release);
    }
    // The helpers stop at once.
    void stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    // Helper h begins the rows h, h + helpers, ... that the building thread
    // has not yet taken, until the last or a stop.
    void serve(unsigned h) {
        const auto scratch = std::make_unique<Scratch>();
        for (std::size_t i = h; i < chain_.size(); i += helpers_) {
            Slot& slot = ring_[i % kRing];
            std::uint64_t now;
            for (unsigned k = 0; (now = slot.tag.load(std::memory_order_acquire)) < tag(i, kFree);
                 ++k) {
                if (stopped()) return;
                if (k >= kSpins) std::this_thread::yield();
            }
            if (now != tag(i, kFree) ||
                !slot.tag.compare_exchange_strong(now, tag(i, kWorking), std::memory_order_acq_rel))
                continue;
            const std::size_t needed = std::max(i >= kLag ? i - kLag + 1 : 0, i / kRateRows * kRateRows);
            for (unsigned k = 0; built_.load(std::memory_order_acquire) < needed; ++k) {
                if (stopped()) return;
                if (k >= kSpins) std::this_thread::yield();
            }
            begin(i, *scratch, slot.row);
            slot.tag.store(tag(i, kReady), std::memory_order_release);
        }
    }

private:
    // A slot's row and state in one: free for the helper, taken here, being
    // begun by the helper, begun.
    enum State : std::uint64_t { kFree, kMine, kWorking, kReady };
    static std::uint64_t tag(std::size_t i, State state) { return std::uint64_t{i} * 4 + state; }
    struct Slot {
        alignas(64) std::atomic<std::uint64_t> tag;
        RowAhead row;
    };
    // A helper's row at hand: its columns hashed to their reduced chances,
    // the heap of earlier ones, the later ones in the order first set.
    struct Scratch {
        static constexpr std::size_t kSlots = 1024;
        std::int32_t column[kSlots];
        double chance[kSlots];
        std::int32_t heap[kAheadMost], later[kAheadMost];
        std::size_t used[kAheadMost];
        std::size_t set = 0, heaped = 0, laters = 0;
        Scratch() { std::fill(column, column + kSlots, -1); }
        std::size_t find(std::int32_t j) const {
            std::size_t h = (static_cast<std::uint32_t>(j) * 2654435761u) >> 22;
            while (column[h] != j && column[h] >= 0) h = (h + 1) % kSlots;
            return h;
        }
        void clear() {
            for (std::size_t k = 0; k < set; ++k) column[used[k]] = -1;
            set = heaped = laters = 0;
        }
    };
    static_assert(Scratch::kSlots == std::size_t{1} << 10 && Scratch::kSlots >= 4 * kAheadMost);

    bool stopped() const noexcept { return stop_.load(std::memory_order_relaxed); }

    // Begins row i in `row`, as the building thread would up to the columns
    // of the kLag rows before it.
    void begin(std::size_t i, Scratch& s, RowAhead& row) const {
        const auto si = static_cast<std::int32_t>(i);
        std::size_t peak = 0;
        bool whole = false;
        auto add = [&](std::int32_t j, double w) {
            if (j == si) return;  // a return to i: implied by the pivot
            const std::size_t h = s.find(j);
            if (s.column[h] < 0) {
                if (s.set == kAheadMost) {
                    whole = true;
                    return;
                }
                s.column[h] = j;
                s.chance[h] = 0.0;
                s.used[s.set++] = h;
                if (j < si) {
                    s.heap[s.heaped++] = j;
                    std::push_heap(s.heap, s.heap + s.heaped, std::greater<>{});
                    peak = std::max(peak, s.heaped);
                } else {
                    s.later[s.laters++] = j;
                }
            }
            s.chance[h] += w;
        };
        row.ended = 0.0;
        row.lowers = row.steps = 0;
        for (int m = 0; m < chain_.stride; ++m) {
            const std::int32_t to = chain_.target[i * chain_.stride + m];
            const double w = chain_.weight[i * chain_.stride + m];
            if (to < 0) row.ended += w;
            else add(to, w);
        }
        const double least = least_.load(std::memory_order_relaxed);
        const auto limit = static_cast<std::int32_t>(i >= kLag ? i - kLag : 0);
        while (!whole && s.heaped > 0 && s.heap[0] < limit) {
            std::pop_heap(s.heap, s.heap + s.heaped, std::greater<>{});
            const std::int32_t p = s.heap[--s.heaped];
            const double w = s.chance[s.find(p)];
            if (w < kLowerDrop * least) continue;
            if (FactorRows<Chance>::chunk_of(start_, p) >= kChunksAhead) {
                whole = true;
                break;
            }
            const double l = w / pivot_[p];
            row.lower[row.lowers] = p;
            row.lower_chance[row.lowers] = l;
            row.lower_heap[row.lowers] = static_cast<std::uint32_t>(peak);
            row.lower_later[row.lowers] = static_cast<std::uint32_t>(s.laters);
            ++row.lowers;
            row.ended += l * ended_[p];
            const typename FactorRows<Chance>::Row up =
                FactorRows<Chance>::row(start_, chunks_.get(), p);
            for (std::size_t e = 0; e < up.size; ++e) add(up.index[e], l * up.chance[e]);
            row.steps += up.size + 1;
        }
        row.whole = whole;
        row.heap = peak;
        row.laters = s.laters;
        for (std::size_t k = 0; k < s.laters; ++k) {
            row.later[k] = s.later[k];
            row.later_chance[k] = s.chance[s.find(s.later[k])];
        }
        row.earliers = s.heaped;
        for (std::size_t k = 0; k < s.heaped; ++k) {
            row.earlier[k] = s.heap[k];
            row.earlier_chance[k] = s.chance[s.find(s.heap[k])];
        }
        s.clear();
    }

    const Chain& chain_;
    const std::uint64_t* const start_;
    const double* const pivot_;
    const double* const ended_;
    const unsigned helpers_;
    const std::unique_ptr<Slot[]> ring_;
    const std::unique_ptr<typename FactorRows<Chance>::Chunked[]> chunks_;
    std::size_t seen_ = 0;  // the chunks of `upper` seen, here only
    alignas(64) std::atomic<std::size_t> built_{0};
    alignas(64) std::atomic<double> least_;
    std::atomic<bool> stop_{false};
};

// Stops the helpers on every way out of the building thread's work.
template <class Chance>
struct Stopping {
    RowsAhead<Chance>& ahead;
    ~Stopping() { ahead.stop(); }
};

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
                         double drop, double coarsest, unsigned threads)
    : Factors(budget) {
    const std::size_t n = chain.size();
    dense_from_ = n;
    in_chain_order_ = true;
    scratch_.resize(n);
    factorise(chain, poll, drop * kPockets, std::max(drop, coarsest) * kPockets, threads);
    pivot_chance_.assign(pivot_.begin(), pivot_.end());
}

template <class Chance>
void Factors<Chance>::factorise(const Chain& chain, const std::function<void()>& poll, double least,
                                double most_least, unsigned threads) {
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

    // Row i in a dense scratch: the reduced chances, which columns are set,
    // the earlier columns still to eliminate (a heap, smallest first), the
    // later ones.
    CountedVector<double> work(n, 0.0, alloc);
    CountedVector<char> set(n, 0, alloc);
    CountedVector<std::int32_t> earlier(alloc);
    CountedVector<std::int32_t> later(alloc);
    lower_.reserve(n);
    upper_.reserve(n);
    Poller poller(poll);
    poller.count(n);  // the set-up above touched every state
    // The entries kept, and those when the rows' rate was last looked at.
    std::size_t kept = 0, kept_before = 0;

    // The row at hand: its own column, where the dense block begins for it
    // and its row in the block.
    std::int32_t si = 0;
    std::size_t into_block = n;
    double* row = nullptr;
    auto add = [&](std::int32_t j, double w) {
        if (j == si) return;  // a return to i: implied by the pivot
        if (static_cast<std::size_t>(j) >= into_block) {
            row[j - t] += w;
            return;
        }
        if (!set[j]) {
            set[j] = 1;
            if (j < si) push_earlier(earlier, j);
            else later.push_back(j);
        }
        work[j] += w;
    };
    // Row i's moves out, its earlier columns then eliminated in turn.
    auto begin_row = [&](std::size_t i) {
        si = static_cast<std::int32_t>(i);
        if (i == t) block_.assign(d * d, 0.0);
        // A row of the block takes the block's columns into the block, to be
        // eliminated there; only the sparse columns go through the scratch.
        into_block = i < t ? n : t;
        row = i < t ? nullptr : block_.data() + (i - t) * d;
        const std::size_t state = in_chain_order_ ? i : static_cast<std::size_t>(order_[i]);
        ended[i] = 0.0;
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[state * chain.stride + m];
            const double w = chain.weight[state * chain.stride + m];
            if (to < 0) ended[i] += w;
            else add(row_of(to), w);
        }
    };
    auto eliminate = [&](std::size_t i) {
        // Eliminate the earlier states in order: their chances pass on.
        while (!earlier.empty()) {
            const std::int32_t p = pop_earlier(earlier);
            const double w = work[p];
            work[p] = 0.0;
            set[p] = 0;
            if (w < kLowerDrop * least) continue;
            const double l = w / pivot_[p];
            lower_.push_back(p, l);
            ++kept;
            ended[i] += l * ended[p];
            const typename FactorRows<Chance>::Row up = upper_[p];
            for (std::size_t e = 0; e < up.size; ++e) add(up.index[e], l * up.chance[e]);
            poller.count(up.size + 1);
        }
    };
    auto end_row = [&](std::size_t i) {
        if (i < t) {
            double leave = ended[i];
            // Incomplete factors keep at least a row's largest chance on
            // where the row cannot end the run.
            double keep = least;
            if (!(leave > 0.0)) {
                double largest = 0.0;
                for (const std::int32_t j : later) largest = std::max(largest, work[j]);
                keep = std::min(keep, largest);
            }
            for (const std::int32_t j : later) {
                if (work[j] >= keep) {
                    upper_.push_back(j, work[j]);
                    ++kept;
                    leave += work[j];
                }
                work[j] = 0.0;
                set[j] = 0;
            }
            later.clear();
            pivot_[i] = leave;
            if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
        }
        lower_.end_row();
        upper_.end_row();
        poller.count(1);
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
    };

    const unsigned helpers =
        std::min(threads, std::max(1u, std::thread::hardware_concurrency())) - 1;
    if (t < n || !(least > 0.0) || helpers == 0 || n < kLeastRowsAhead) {
        for (std::size_t i = 0; i < n; ++i) {
            begin_row(i);
            eliminate(i);
            end_row(i);
        }
    } else {
        // The incomplete factors' rows, each begun on a thread of its own
        // ahead of this one: see RowsAhead.
        RowsAhead<Chance> ahead(chain, upper_, pivot_.data(), ended.data(), least, helpers);
        in_parallel(helpers + 1, [&](unsigned part) {
            if (part > 0) {
                ahead.serve(part - 1);
                return;
            }
            const Stopping<Chance> stopping{ahead};
            for (std::size_t i = 0; i < n; ++i) {
                const RowAhead* const begun = ahead.take(i);
                if (!begun) {
                    begin_row(i);
                } else {
                    // As begin_row and eliminate would have left the row at
                    // the first column the row before it might fill: the
                    // scratch, and the budget their heap and lists took.
                    si = static_cast<std::int32_t>(i);
                    into_block = n;
                    ended[i] = begun->ended;
                    std::size_t next = 0;
                    auto lay_later = [&](std::size_t to) {
                        for (; next < to; ++next) {
                            const std::int32_t j = begun->later[next];
                            set[j] = 1;
                            work[j] = begun->later_chance[next];
                            later.push_back(j);
                        }
                    };
                    for (std::size_t k = 0; k < begun->lowers; ++k) {
                        grow_to(earlier, begun->lower_heap[k]);
                        lay_later(begun->lower_later[k]);
                        lower_.push_back(begun->lower[k], begun->lower_chance[k]);
                    }
                    kept += begun->lowers;
                    grow_to(earlier, begun->heap);
                    lay_later(begun->laters);
                    for (std::size_t k = 0; k < begun->earliers; ++k) {
                        const std::int32_t j = begun->earlier[k];
                        set[j] = 1;
                        work[j] = begun->earlier_chance[k];
                        push_earlier(earlier, j);
                    }
                    poller.count(begun->steps);
                }
                eliminate(i);
                end_row(i);
                ahead.built(i, upper_, least);
            }
        });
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
    const unsigned threads = std::max(1u, std::min(kThreads, std::thread::hardware_concurrency()));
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
        solve_in_order_transposed(scratch_.data(), poll);
        std::copy(scratch_.begin(), scratch_.end(), b.begin());
        return;
    }
    in_order(order_, b, [&](std::vector<double>& z) { solve_in_order_transposed(z.data(), poll); });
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
