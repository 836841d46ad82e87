#include "sparse_lu.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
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

// A block of bytes taken from a budget as a vector of the same bytes takes
// them, for scratch laid out in turns of different kinds.
class Bytes {
public:
    Bytes(const Counted<std::byte>& alloc, std::size_t size)
        : alloc_(alloc), data_(alloc_.allocate(size)), size_(size) {}
    ~Bytes() { alloc_.deallocate(data_, size_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    std::byte* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    Counted<std::byte> alloc_;
    std::byte* data_;
    std::size_t size_;
};

// The first place from `at` on where a T may lie.
template <class T>
std::byte* aligned_for(std::byte* at) {
    const auto place = reinterpret_cast<std::uintptr_t>(at);
    return at + (alignof(T) - place % alignof(T)) % alignof(T);
}

// `count` T made in `at`, value-initialised.
template <class T>
T* make(std::byte* at, std::size_t count) {
    T* const first = std::launder(reinterpret_cast<T*>(at));
    std::uninitialized_value_construct_n(first, count);
    return first;
}

// The scratch of the row being built: n doubles and n chars, the earlier
// columns still to eliminate (sorted, the smallest last) and the later
// ones. The earlier ones are few, a column filled in mostly lands among the
// smallest, and each is taken from the end: cheaper than a heap, and the
// same columns in the same order. The two lists are kept at their capacity,
// their counts held apart while a row is built, and grown as push_back
// grows a vector: the same bytes at the same turns, also where the rows are
// built on several threads, each in a window of its own laid out in the
// same bytes (see Window), and these lists only count what they would take.
struct Scratch {
    Scratch(std::size_t n, const Counted<char>& alloc)
        : values(alloc, n * sizeof(double)), marks(alloc, n), earlier(alloc), later(alloc) {}
    // The dense scratch, zero: a row's reduced chances and which columns
    // are set.
    void make_dense() {
        work = make<double>(values.data(), marks.size());
        set = make<char>(marks.data(), marks.size());
    }
    Bytes values, marks;
    double* work = nullptr;
    char* set = nullptr;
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

// A row on the dense scratch, its entries appended as they are made.
template <class Chance>
class Dense {
public:
    using Handle = std::int32_t;  // a later column

    Dense(const Building<Chance>& b, Scratch& s)
        : s_(s), upper_rows_(b.upper), lower_(b.lower), upper_(b.upper) {}

    std::int32_t* earlier() { return s_.earlier.data(); }
    std::int32_t* later() { return s_.later.data(); }
    std::size_t earlier_room() const { return s_.earlier.size(); }
    std::size_t later_room() const { return s_.later.size(); }
    std::int32_t* more_earlier(std::size_t& room, std::size_t) { return more(s_.earlier, room); }
    std::int32_t* more_later(std::size_t& room, std::size_t) { return more(s_.later, room); }

    void own(std::int32_t i) { s_.set[i] = 1; }
    // Column j's sum, and whether it was set just now.
    double& at(std::int32_t j, bool& fresh) {
        fresh = !s_.set[j];
        s_.set[j] = 1;
        return s_.work[j];
    }
    Handle handle(std::int32_t j) const { return j; }
    std::int32_t column(Handle j) const { return j; }
    double value(Handle j) const { return s_.work[j]; }
    // An earlier column's sum, taken out.
    double take(std::int32_t p) {
        const double w = s_.work[p];
        s_.work[p] = 0.0;
        s_.set[p] = 0;
        return w;
    }
    void clear(std::int32_t j) {
        s_.work[j] = 0.0;
        s_.set[j] = 0;
    }
    void lower(std::int32_t p, double l) { lower_.push_back(p, l); }
    typename FactorRows<Chance>::Row upper_row(std::size_t p) const { return upper_rows_[p]; }
    void end_lower() { lower_.end_row(); }
    void upper(std::int32_t j, double c) { upper_.push_back(j, c); }
    void end_upper() { upper_.end_row(); }
    static constexpr bool kDeferred = false;

private:
    static std::int32_t* more(CountedVector<std::int32_t>& list, std::size_t& room) {
        std::int32_t* const entries = room_for_one_more(list);
        room = list.size();
        return entries;
    }

    Scratch& s_;
    const typename FactorRows<Chance>::Reader upper_rows_;
    typename FactorRows<Chance>::Appender lower_;
    typename FactorRows<Chance>::Appender upper_;
};

// A row that found its window full: it is built on the dense scratch.
struct WindowFull {};
// A row given up, the rows from before it on being left to the calling
// thread, or the build stopped.
struct Abandoned {};

// Where the rows are built on several threads in turn, in row order: the
// next row to claim, the rows appended (released once a row's entries,
// pivot and chance of ending are in place), and the first row left to the
// calling thread (none while it is `rows`).
struct Turns {
    explicit Turns(std::size_t from, std::size_t rows) : next(from), done(from), stop(rows) {}
    // Each on a cache line of its own: the claims do not disturb the waits.
    alignas(64) std::atomic<std::size_t> next;
    alignas(64) std::atomic<std::size_t> done;
    alignas(64) std::atomic<std::size_t> stop;
    std::mutex mutex;
    std::exception_ptr failed;  // what stopped the build, rethrown by the calling thread

    // Waits for row p to be appended; gives up row `mine` if it is left.
    void wait_for(std::size_t p, std::size_t mine) const {
        constexpr unsigned kSpins = 256;
        for (unsigned spins = 0; done.load(std::memory_order_acquire) <= p; ++spins) {
            if (stop.load(std::memory_order_relaxed) <= mine) throw Abandoned{};
            if (spins < kSpins) pause_a_moment();
            else std::this_thread::yield();
        }
    }
};

// A list's growth the row called for in the dense scratch: the entries of L
// appended before it, and the list's size then, the later list marked in
// the top bit.
struct Growth {
    std::uint32_t lowers, size;
};
constexpr std::uint32_t kLaterList = std::uint32_t{1} << 31;

// A thread's scratch: the row's columns in a window of W slots (a power of
// two), column j in slot j mod W or the next free one after it, at most W / 2
// of them; the row's entries of L held until its turn, and those of U left
// in the window. Its lists hold what the dense scratch's would, at their
// fixed size; where the row takes them past the most this thread has seen,
// the dense scratch's lists would grow, and each such step is noted for its
// turn. An eliminated column stays taken until the row ends, so that every
// column after it in its run of slots is still found.
template <class Chance>
class Window {
public:
    using Handle = std::int32_t;  // a slot
    static constexpr std::int32_t kFree = -1;

    // The bytes a window of `slots` takes, and one laid out in `at` from there on
    // (aligned, within `end`), or none where it does not fit.
    static std::size_t bytes(std::size_t slots) {
        const std::size_t most = slots / 2;
        return slots * (sizeof(double) + sizeof(std::int32_t)) +
               most * (4 * sizeof(std::int32_t) + sizeof(Chance) + 2 * sizeof(Growth)) +
               8 * alignof(double);
    }
    Window(std::byte*& at, std::size_t slots, const Building<Chance>& b, Turns& turns)
        : mask_(slots - 1),
          most_(slots / 2),
          value_(carve<double>(at, slots)),
          column_(carve<std::int32_t>(at, slots)),
          used_(carve<std::int32_t>(at, most_)),
          earlier_(carve<std::int32_t>(at, most_)),
          later_(carve<std::int32_t>(at, most_)),
          lower_index_(carve<std::int32_t>(at, most_)),
          lower_chance_(carve<Chance>(at, most_)),
          growth_(carve<Growth>(at, 2 * most_)),
          b_(b),
          turns_(turns),
          upper_rows_(b.upper) {
        std::fill_n(column_, slots, kFree);
    }

    // The row at hand, claimed by this thread.
    void start(std::size_t row) {
        row_ = row;
        lowers_ = growths_ = 0;
    }

    std::int32_t* earlier() { return earlier_; }
    std::int32_t* later() { return later_; }
    std::size_t earlier_room() const { return earlier_seen_; }
    std::size_t later_room() const { return later_seen_; }
    std::int32_t* more_earlier(std::size_t& room, std::size_t lowers) {
        note(earlier_seen_, lowers, 0);
        room = earlier_seen_;
        return earlier_;
    }
    std::int32_t* more_later(std::size_t& room, std::size_t lowers) {
        note(later_seen_, lowers, kLaterList);
        room = later_seen_;
        return later_;
    }

    void own(std::int32_t i) {
        bool fresh;
        at(i, fresh);
    }
    double& at(std::int32_t j, bool& fresh) {
        std::size_t k = static_cast<std::size_t>(j) & mask_;
        while (column_[k] != j && column_[k] != kFree) k = (k + 1) & mask_;
        fresh = column_[k] == kFree;
        if (fresh) {
            if (used_count_ == most_) throw WindowFull{};
            column_[k] = j;
            used_[used_count_++] = static_cast<std::int32_t>(k);
        }
        return value_[k];
    }
    Handle handle(std::int32_t j) const { return find(j); }
    std::int32_t column(Handle k) const { return column_[k]; }
    double value(Handle k) const { return value_[k]; }
    double take(std::int32_t p) const { return value_[find(p)]; }
    void clear(Handle) const {}
    void lower(std::int32_t p, double l) {
        lower_index_[lowers_] = p;
        lower_chance_[lowers_] = static_cast<Chance>(l);
        ++lowers_;
    }
    typename FactorRows<Chance>::Row upper_row(std::size_t p) const {
        turns_.wait_for(p, row_);
        return upper_rows_[p];
    }
    void end_lower() const {}
    void upper(std::int32_t, double) const {}
    static constexpr bool kDeferred = true;
    // What the row's U is made of in its turn.
    void hold(std::size_t later_count, double end, double least) {
        later_count_ = later_count;
        end_ = end;
        least_ = least;
    }

    // In its turn: the row's entries of L appended, the dense scratch's
    // lists grown where they would have grown meanwhile, then those of U,
    // as the dense scratch's row appends them. The window is left empty.
    void append(Scratch& s) {
        typename FactorRows<Chance>::Appender lower(b_.lower);
        std::size_t g = 0;
        const auto grow_lists = [&](std::size_t lowers) {
            for (; g < growths_ && growth_[g].lowers == lowers; ++g) {
                const bool later = growth_[g].size & kLaterList;
                CountedVector<std::int32_t>& list = later ? s.later : s.earlier;
                if (list.size() < (growth_[g].size & ~kLaterList)) room_for_one_more(list);
            }
        };
        grow_lists(0);
        for (std::size_t k = 0; k < lowers_; ++k) {
            lower.push_back(lower_index_[k], lower_chance_[k]);
            grow_lists(k + 1);
        }
        lower.end_row();
        typename FactorRows<Chance>::Appender upper(b_.upper);
        std::size_t kept = 0;
        const double leave = pass_upper(*this, later_, later_count_, end_, least_, kept,
                                        [&](std::int32_t j, double c) { upper.push_back(j, c); });
        if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
        upper.end_row();
        empty();
    }
    void empty() {
        for (std::size_t u = 0; u < used_count_; ++u) {
            column_[used_[u]] = kFree;
            value_[used_[u]] = 0.0;
        }
        used_count_ = 0;
    }

private:
    template <class T>
    static T* carve(std::byte*& at, std::size_t count) {
        std::byte* const aligned = aligned_for<T>(at);
        at = aligned + count * sizeof(T);
        return make<T>(aligned, count);
    }
    Handle find(std::int32_t j) const {
        std::size_t k = static_cast<std::size_t>(j) & mask_;
        while (column_[k] != j) k = (k + 1) & mask_;
        return static_cast<Handle>(k);
    }
    // One more in a list than this thread has seen: the dense scratch's
    // would grow here if none before had come so far.
    void note(std::size_t& seen, std::size_t lowers, std::uint32_t list) {
        if (seen == most_) throw WindowFull{};
        ++seen;
        growth_[growths_++] = {static_cast<std::uint32_t>(lowers),
                               static_cast<std::uint32_t>(seen) | list};
    }

    const std::size_t mask_, most_;
    double* const value_;
    std::int32_t* const column_;
    std::int32_t* const used_;
    std::int32_t* const earlier_;
    std::int32_t* const later_;
    std::int32_t* const lower_index_;
    Chance* const lower_chance_;
    Growth* const growth_;
    const Building<Chance>& b_;
    Turns& turns_;
    const typename FactorRows<Chance>::SharedReader upper_rows_;
    std::size_t row_ = 0, used_count_ = 0, lowers_ = 0, growths_ = 0, later_count_ = 0;
    double end_ = 0.0, least_ = 0.0;
    std::size_t earlier_seen_ = 0, later_seen_ = 0;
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

// Row i's chances to the later columns, the largest at least where the row
// cannot end the run: calls push(j, c) for those kept, clearing each column
// as it goes, and returns the pivot, `end` and those summed in order.
template <class Rows>
double pass_upper(Rows& s, const std::int32_t* later, std::size_t count, double end,
                  double least, std::size_t& kept, const auto& push) {
    double leave = end;
    double keep = least;
    if (!(leave > 0.0)) {
        double largest = 0.0;
        for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, s.value(later[k]));
        keep = std::min(keep, largest);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const double c = s.value(later[k]);
        if (c >= keep) {
            push(s.column(later[k]), c);
            ++kept;
            leave += c;
        }
        s.clear(later[k]);
    }
    return leave;
}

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
// `Rows` is the scratch, Dense or a thread's Window: the same sums in the
// same order either way; a window's row of U waits in it for its turn, its
// pivot already in place.
template <bool kBlock, class Chance, class Rows>
TERVIK_ODDS_OWN_REGISTERS RowWork build_row(const Building<Chance>& b, Rows& s, std::size_t i,
                                            double least) {
    std::int32_t* earlier = s.earlier();
    std::int32_t* later = s.later();
    std::size_t earlier_room = s.earlier_room(), later_room = s.later_room();
    std::size_t earlier_left = 0, later_count = 0, lowers = 0;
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
        bool fresh;
        double& sum = s.at(j, fresh);
        if (fresh) {
            if (j < si) {
                if (earlier_left == earlier_room) earlier = s.more_earlier(earlier_room, lowers);
                std::int32_t* at = earlier + earlier_left++;
                for (; at != earlier && at[-1] < j; --at) *at = at[-1];
                *at = j;
            } else {
                if (later_count == later_room)
                    later = s.more_later(later_room, lowers);
                later[later_count++] = s.handle(j);
            }
        }
        sum += w;
    };
    if constexpr (!kBlock) s.own(si);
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
    while (earlier_left > 0) {
        const std::int32_t p = earlier[--earlier_left];
        const double w = s.take(p);
        if (w < lower_least) continue;
        const typename FactorRows<Chance>::Row up = s.upper_row(static_cast<std::size_t>(p));
        const double l = w / pivot[p];
        s.lower(p, l);
        ++lowers;
        ++done.kept;
        end += l * ended[p];
        for (std::size_t e = 0; e < up.size; ++e) add(up.index[e], l * up.chance[e]);
        done.steps += up.size + 1;
    }
    b.ended[i] = end;
    s.end_lower();
    if constexpr (!kBlock) {
        s.clear(s.handle(si));
        const double leave = pass_upper(s, later, later_count, end, least, done.kept,
                                        [&](std::int32_t j, double c) { s.upper(j, c); });
        b.pivot[i] = leave;
        if constexpr (Rows::kDeferred) s.hold(later_count, end, least);
        else if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
    }
    if constexpr (!Rows::kDeferred) s.end_upper();
    return done;
}

// Rows built on several threads: each thread's window at most so many slots,
// at least so many or none, and the chunks of U published for them at most
// so many (beyond that the rest is built here); fewer rows are not worth it.
constexpr std::size_t kMostWindow = std::size_t{1} << 15, kLeastWindow = std::size_t{1} << 9;
constexpr std::size_t kViews = 512;
constexpr std::size_t kLeastInTurns = 4096;

// Builds the sparse rows from 0 to `rows` - 1 on up to threads_at_most()
// threads, each in a window of its own laid out in the dense scratch's
// bytes: a thread claims the next row, builds it until it takes up a row
// not yet appended, waits there, and appends its row in its turn, in row
// order, calling after_row(i, kept) then, which may change `least`; where
// it does (incomplete factors), the rows after each kRateRows wait for the
// rows before to be appended. So every row is built as on the dense scratch
// alone, from the same rows, its sums in the same order, and appended at
// the same turn: the same factors to the bit, and the same bytes taken in
// the same order. Only this thread polls. What any thread throws stops them
// all and is thrown here, the first in row order; a poll's at once. Returns
// the first row not built: `rows`, or one whose window filled (or whose U
// found no published chunk), from which the rows are built here; 0 where
// the windows do not fit, or the threads are not worth it.
template <class Chance, class AfterRow>
std::size_t build_in_turns(const Building<Chance>& b, Scratch& s, std::size_t rows,
                           const double& least, Poller& poller, const AfterRow& after_row) {
    using View = typename FactorRows<Chance>::View;
    const unsigned parts = threads_at_most();
    std::size_t slots = kMostWindow;
    while (slots >= kLeastWindow && parts * Window<Chance>::bytes(slots) > s.values.size())
        slots /= 2;
    const std::size_t view_bytes = kViews * sizeof(View) + alignof(View);
    if (parts < 2 || rows < kLeastInTurns || slots < kLeastWindow || view_bytes > s.marks.size())
        return 0;
    View* const views = make<View>(aligned_for<View>(s.marks.data()), kViews);
    b.upper.share(views, kViews);
    const struct Unshare {
        FactorRows<Chance>& rows;
        ~Unshare() { rows.unshare(); }
    } unshare{b.upper};
    const bool coarsens = least > 0.0;
    Turns turns(0, rows);
    in_parallel(parts, [&](unsigned part) {
        // A chunk's first touch, say, is not shared out: the threads are busy.
        const ThreadLimit alone(1);
        try {
            std::byte* at = s.values.data() + part * Window<Chance>::bytes(slots);
            Window<Chance> window(at, slots, b, turns);
            for (;;) {
                const std::size_t i = turns.next.fetch_add(1, std::memory_order_relaxed);
                if (i >= turns.stop.load(std::memory_order_acquire)) return;
                // The least of the rate looked at after the rows before.
                const std::size_t rated = i - i % kRateRows;
                if (coarsens && rated > 0) turns.wait_for(rated - 1, i);
                window.start(i);
                bool full = false;
                RowWork work{0, 0};
                try {
                    work = build_row<false>(b, window, i, least);
                } catch (const WindowFull&) {
                    full = true;
                }
                if (i > 0) turns.wait_for(i - 1, i);
                if (full) {
                    turns.stop.store(i, std::memory_order_relaxed);
                    return;
                }
                window.append(s);
                after_row(i, work.kept);
                if (b.upper.full()) turns.stop.store(i + 1, std::memory_order_relaxed);
                turns.done.store(i + 1, std::memory_order_release);
                if (part == 0) poller.count((work.steps + 1) * parts);
            }
        } catch (const Abandoned&) {
        } catch (...) {
            const std::lock_guard lock(turns.mutex);
            if (!turns.failed) turns.failed = std::current_exception();
            turns.stop.store(0, std::memory_order_relaxed);
        }
    });
    if (turns.failed) std::rethrow_exception(turns.failed);
    return turns.done.load(std::memory_order_acquire);
}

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
    // The rows ahead take at least as many entries as the last ones, the
    // later balances tying to more states: where that many would pass a
    // share of the budget left, the rows ahead drop more, and where they
    // drop the most already, the factors are refused at once if even those
    // entries alone would pass the budget.
    const auto after_row = [&](std::size_t i, std::size_t row_kept) {
        kept += row_kept;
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

    const std::size_t from = build_in_turns(building, scratch, t, least, poller, after_row);
    if (from < n) scratch.make_dense();
    for (std::size_t i = from; i < n; ++i) {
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
        Dense<Chance> rows(building, scratch);
        const RowWork done = i < t ? build_row<false>(building, rows, i, least)
                                   : build_row<true>(building, rows, i, least);
        poller.count(done.steps + 1);
        after_row(i, done.kept);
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
