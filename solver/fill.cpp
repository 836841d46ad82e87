#include "fill.hpp"

#include <cstdint>

namespace tervik::solver {
namespace {

constexpr std::size_t kPollEvery = std::size_t{1} << 22;

}  // namespace

std::optional<std::size_t> balance_order_fill(const Chain& chain, std::size_t most_entries,
                                              std::size_t work_per_state, Budget& budget,
                                              const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    const Counted<std::int32_t> alloc(budget);
    // Row i of U holds the later states that i reaches through earlier ones
    // only, and row i of L the earlier states it reaches so: every state of
    // the row's own moves, and then every state on the U rows of the
    // earlier ones, in any order, since the chances, all positive, never
    // cancel. Only U's rows are kept, for the later rows to take up.
    CountedVector<std::int32_t> upper(alloc), earlier(alloc);
    CountedVector<std::size_t> start(n + 1, 0, Counted<std::size_t>(budget));
    CountedVector<std::int32_t> seen(n, -1, alloc);  // the last row that saw each state
    std::size_t entries = 0, work = 0, polled = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto si = static_cast<std::int32_t>(i);
        seen[i] = si;
        auto see = [&](std::int32_t j) {
            if (seen[j] == si) return;
            seen[j] = si;
            if (j < si) earlier.push_back(j);
            else upper.push_back(j);
        };
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[i * chain.stride + m];
            if (to >= 0) see(to);
        }
        while (!earlier.empty()) {
            const std::int32_t p = earlier.back();
            earlier.pop_back();
            ++entries;
            work += start[p + 1] - start[p] + 1;
            for (std::size_t e = start[p]; e < start[p + 1]; ++e) see(upper[e]);
        }
        start[i + 1] = upper.size();
        const std::size_t cost = work + upper.size();
        if (entries + upper.size() > most_entries || cost > work_per_state * n ||
            cost > work_per_state * (i + 1))
            return std::nullopt;
        if (work + i >= polled + kPollEvery) {
            polled = work + i;
            poll();
        }
    }
    return entries + upper.size();
}

}  // namespace tervik::solver
