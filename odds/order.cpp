#include "order.hpp"

#include <algorithm>
#include <iterator>
#include <queue>
#include <utility>

namespace tervik::odds {
namespace {

constexpr std::size_t kPollEvery = std::size_t{1} << 22;
// The least degree, as a share of the states left, and the fewest states
// left, from which the rest goes to the dense block: every state left then
// has at least that many neighbours, and the block's regular loops beat the
// sparse ones by far more than its zeros cost.
constexpr double kDenseShare = 0.3;
constexpr std::size_t kDenseLeast = 64;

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
    CountedVector<CountedVector<std::int32_t>> next(n, CountedVector<std::int32_t>(alloc), alloc);
    for (std::size_t i = 0; i < n; ++i) {
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t j = chain.target[i * chain.stride + m];
            if (j < 0 || static_cast<std::size_t>(j) == i) continue;
            next[i].push_back(j);
            next[j].push_back(static_cast<std::int32_t>(i));
        }
    }
    // Least degree first, ties to the earlier state so the order is the same
    // everywhere; an entry whose degree has changed since is stale.
    using Entry = std::pair<std::size_t, std::int32_t>;
    std::priority_queue<Entry, CountedVector<Entry>, std::greater<>> by_degree{
        std::greater<>{}, CountedVector<Entry>(alloc)};
    CountedVector<char> eliminated(n, 0, alloc);
    for (std::size_t i = 0; i < n; ++i) {
        std::sort(next[i].begin(), next[i].end());
        next[i].erase(std::unique(next[i].begin(), next[i].end()), next[i].end());
        by_degree.push({next[i].size(), static_cast<std::int32_t>(i)});
    }

    CountedVector<std::int32_t> merged(alloc);
    std::size_t done = 0;
    while (!by_degree.empty()) {
        const auto [degree, v] = by_degree.top();
        by_degree.pop();
        if (eliminated[v] || degree != next[v].size()) continue;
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
        const CountedVector<std::int32_t> around = std::move(next[v]);
        next[v] = CountedVector<std::int32_t>(alloc);
        // Eliminating v joins all its neighbours to one another.
        for (const std::int32_t u : around) {
            CountedVector<std::int32_t>& list = next[u];
            merged.clear();
            std::set_union(list.begin(), list.end(), around.begin(), around.end(),
                           std::back_inserter(merged));
            std::erase_if(merged, [&](std::int32_t w) { return w == u || w == v; });
            list.swap(merged);
            done += list.size() + around.size();
        }
        // A neighbour left with no neighbours but v's goes with v: it adds no
        // fill, and taking all such at once spares a union each.
        bool taken = false;
        for (const std::int32_t u : around) {
            if (next[u].size() + 1 != around.size()) continue;
            eliminated[u] = 1;
            order.push_back(u);
            next[u] = CountedVector<std::int32_t>(alloc);
            taken = true;
        }
        for (const std::int32_t u : around) {
            if (eliminated[u]) continue;
            CountedVector<std::int32_t>& list = next[u];
            if (taken) std::erase_if(list, [&](std::int32_t w) { return eliminated[w] != 0; });
            by_degree.push({list.size(), u});
        }
        if (done >= kPollEvery) {
            done = 0;
            poll();
        }
    }
    return result;
}

}  // namespace tervik::odds
