#include "order.hpp"

#include <algorithm>
#include <iterator>
#include <queue>
#include <utility>

#include "poller.hpp"

namespace tervik::solver {
namespace {

// The least degree, as a share of the states left, and the fewest states
// left, from which the rest goes to the dense block: every state left then
// has at least that many neighbours, and the block's regular loops beat the
// sparse ones by far more than its zeros cost.
constexpr double kDenseShare = 0.3;
constexpr std::size_t kDenseLeast = 64;

// The elimination graph's lists, each sorted, one after another in a single
// pool: a list that outgrows its place moves to the end, and the pool is
// compacted in place, instead of growing, while the places left behind
// make up a quarter of it. Every byte the lists hold is then counted, where a
// vector apiece would leave the heap fragmented by as much again as the
// budget sees.
class Lists {
public:
    Lists(std::size_t n, const Counted<std::int32_t>& alloc)
        : start_(n, 0, alloc), size_(n, 0, alloc), room_(n, 0, alloc), pool_(alloc) {}

    std::size_t size(std::size_t i) const { return size_[i]; }
    const std::int32_t* begin(std::size_t i) const { return pool_.data() + start_[i]; }
    const std::int32_t* end(std::size_t i) const { return begin(i) + size_[i]; }

    // Makes list i hold `items`, which must not be one of the lists.
    void assign(std::size_t i, const CountedVector<std::int32_t>& items) {
        const std::size_t m = items.size();
        if (m > room_[i]) {
            clear(i);
            if (pool_.size() + m > pool_.capacity() && 4 * dead_ >= pool_.capacity()) compact();
            start_[i] = pool_.size();
            room_[i] = m;
            pool_.resize(pool_.size() + m);
        }
        std::copy(items.begin(), items.end(),
                  pool_.begin() + static_cast<std::ptrdiff_t>(start_[i]));
        size_[i] = m;
    }
    void clear(std::size_t i) {
        dead_ += room_[i];
        room_[i] = 0;
        size_[i] = 0;
    }

private:
    // Each list moved down over the places left behind, in the order they
    // lie in the pool.
    void compact() {
        CountedVector<std::int32_t> by_start(start_.size(), 0, pool_.get_allocator());
        for (std::size_t i = 0; i < by_start.size(); ++i)
            by_start[i] = static_cast<std::int32_t>(i);
        std::sort(by_start.begin(), by_start.end(),
                  [&](std::int32_t a, std::int32_t b) { return start_[a] < start_[b]; });
        std::size_t at = 0;
        for (const std::int32_t i : by_start) {
            if (room_[i] == 0) continue;
            std::copy(begin(i), end(i), pool_.begin() + static_cast<std::ptrdiff_t>(at));
            start_[i] = at;
            room_[i] = size_[i];
            at += size_[i];
        }
        pool_.resize(at);
        dead_ = 0;
    }

    CountedVector<std::size_t> start_, size_, room_;
    CountedVector<std::int32_t> pool_;
    std::size_t dead_ = 0;
};

}  // namespace

Order elimination_order(const Chain& chain, Budget& budget, const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    const Counted<std::int32_t> alloc(budget);
    Order result{CountedVector<std::int32_t>(alloc), n};
    CountedVector<std::int32_t>& order = result.states;
    order.reserve(n);
    // Without refunds a state only reaches a stake away and the balance
    // order already fills little, for far less than ordering would cost.
    if (chain.stride == 2) {
        for (std::size_t i = 0; i < n; ++i) order.push_back(static_cast<std::int32_t>(i));
        return result;
    }
    // The elimination graph, kept explicitly: each list sorted, without the
    // state itself.
    Lists next(n, alloc);
    {
        // The moves both ways, gathered by state: counted, then placed.
        CountedVector<std::size_t> at(n + 1, 0, alloc);
        auto each_move = [&](auto&& take) {
            for (std::size_t i = 0; i < n; ++i) {
                for (int m = 0; m < chain.stride; ++m) {
                    const std::int32_t j = chain.target[i * chain.stride + m];
                    if (j < 0 || static_cast<std::size_t>(j) == i) continue;
                    take(i, static_cast<std::size_t>(j));
                    take(static_cast<std::size_t>(j), i);
                }
            }
        };
        each_move([&](std::size_t from, std::size_t) { ++at[from + 1]; });
        for (std::size_t i = 0; i < n; ++i) at[i + 1] += at[i];
        CountedVector<std::int32_t> all(at[n], 0, alloc);
        CountedVector<std::size_t> filled(at.begin(), at.end() - 1, alloc);
        each_move([&](std::size_t from, std::size_t to) {
            all[filled[from]++] = static_cast<std::int32_t>(to);
        });
        CountedVector<std::int32_t> list(alloc);
        for (std::size_t i = 0; i < n; ++i) {
            list.assign(all.begin() + static_cast<std::ptrdiff_t>(at[i]),
                        all.begin() + static_cast<std::ptrdiff_t>(at[i + 1]));
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            next.assign(i, list);
        }
    }
    // Least degree first, ties to the earlier state so the order is the same
    // everywhere; an entry whose degree has changed since is stale.
    using Entry = std::pair<std::size_t, std::int32_t>;
    std::priority_queue<Entry, CountedVector<Entry>, std::greater<>> by_degree{
        std::greater<>{}, CountedVector<Entry>(alloc)};
    CountedVector<char> eliminated(n, 0, alloc);
    for (std::size_t i = 0; i < n; ++i)
        by_degree.push({next.size(i), static_cast<std::int32_t>(i)});

    CountedVector<std::int32_t> around(alloc), merged(alloc);
    Poller poller(poll);
    while (!by_degree.empty()) {
        const auto [degree, v] = by_degree.top();
        by_degree.pop();
        if (eliminated[v] || degree != next.size(v)) continue;
        const std::size_t left = n - order.size();
        if (left >= kDenseLeast &&
            static_cast<double>(degree) >= kDenseShare * static_cast<double>(left - 1)) {
            // In the block the order no longer changes the fill: the balance
            // order spares the unions still to come.
            result.dense_from = order.size();
            for (std::size_t u = 0; u < n; ++u)
                if (!eliminated[u]) order.push_back(static_cast<std::int32_t>(u));
            break;
        }
        eliminated[v] = 1;
        order.push_back(v);
        around.assign(next.begin(v), next.end(v));
        next.clear(v);
        // Eliminating v joins all its neighbours to one another.
        for (const std::int32_t u : around) {
            merged.clear();
            std::set_union(next.begin(u), next.end(u), around.begin(), around.end(),
                           std::back_inserter(merged));
            std::erase_if(merged, [&](std::int32_t w) { return w == u || w == v; });
            next.assign(u, merged);
            poller.count(merged.size() + around.size());
        }
        // A neighbour left with no neighbours but v's goes with v: it adds no
        // fill, and taking all such at once spares a union each.
        bool taken = false;
        for (const std::int32_t u : around) {
            if (next.size(u) + 1 != around.size()) continue;
            eliminated[u] = 1;
            order.push_back(u);
            next.clear(u);
            taken = true;
        }
        for (const std::int32_t u : around) {
            if (eliminated[u]) continue;
            if (taken) {
                merged.assign(next.begin(u), next.end(u));
                std::erase_if(merged, [&](std::int32_t w) { return eliminated[w] != 0; });
                next.assign(u, merged);
            }
            by_degree.push({next.size(u), u});
        }
    }
    return result;
}

}  // namespace tervik::solver
