#include "moves_in.hpp"

#include <limits>

#include "poller.hpp"

namespace tervik::solver {

MovesIn::MovesIn(const Chain& chain, Budget& budget, const std::function<void()>& poll)
    : start(Counted<std::uint32_t>(budget)),
      from(Counted<std::int32_t>(budget)),
      weight(Counted<std::uint8_t>(budget)) {
    const std::size_t n = chain.size(), stride = static_cast<std::size_t>(chain.stride);
    // More moves than 32 bits count would take more than the chain's 40 GB.
    if (chain.target.size() > std::numeric_limits<std::uint32_t>::max())
        budget.take(std::numeric_limits<std::size_t>::max(), 1);
    Poller poller(poll);
    start.assign(n + 1, 0);
    for (const std::int32_t to : chain.target)
        if (to >= 0) ++start[static_cast<std::size_t>(to) + 1];
    poller.count(chain.target.size());
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    from.resize(start[n]);
    weight.resize(start[n]);
    // Each state's start serves as its cursor, and ends as the next one's
    // start: shifted back by one place after.
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t m = 0; m < stride; ++m) {
            const std::int32_t to = chain.target[j * stride + m];
            if (to < 0) continue;
            const std::uint32_t at = start[static_cast<std::size_t>(to)]++;
            from[at] = static_cast<std::int32_t>(j);
            weight[at] = chain.weight[j * stride + m];
        }
        poller.count(stride);
    }
    for (std::size_t i = n; i > 0; --i) start[i] = start[i - 1];
    start[0] = 0;
}

}  // namespace tervik::solver
