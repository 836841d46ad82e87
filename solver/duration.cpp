#include "duration.hpp"

#include <algorithm>
#include <cmath>

#include "budget.hpp"
#include "double_double.hpp"

namespace tervik::solver {
namespace {

constexpr double kU = 0x1p-53;  // the relative rounding of one double operation
constexpr std::size_t kPollEvery = std::size_t{1} << 22;

// The most moves that lead into one state.
int most_moves_in(const Chain& chain) {
    std::vector<std::uint8_t> in(chain.size(), 0);
    int most = 0;
    for (std::size_t s = 0; s < chain.target.size(); ++s) {
        const std::int32_t to = chain.target[s];
        if (to >= 0 && chain.weight[s] != 0) most = std::max(most, int{++in[to]});
    }
    return most;
}

}  // namespace

Duration step_forward(const Chain& chain, double up_to, std::size_t max_spins, Budget& budget,
                      const std::function<void()>& poll) {
    Duration d;
    d.states = chain.size();
    if (chain.start < 0) {
        d.ended.push_back(1.0);
        return d;
    }
    const std::size_t n = chain.size();
    // Wins into a state come from at most six counters: 255 is far above.
    const double per_step = (most_moves_in(chain) + 1) * kU;
    double chance[kPockets + 1];
    for (int w = 0; w <= kPockets; ++w) chance[w] = w / double{kPockets};

    CountedVector<double> now(n, 0.0, Counted<double>(budget));
    CountedVector<double> next(n, 0.0, Counted<double>(budget));
    CountedVector<double> ended{Counted<double>(budget)};
    now[chain.start] = 1.0;
    ended.push_back(0.0);
    std::size_t work = 0;
    double going = 1.0;
    while (going > 1.0 - up_to && going > 0.0) {
        if (ended.size() > max_spins) {
            d.complete = false;
            break;
        }
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double p = now[i];
            if (p == 0.0) continue;
            for (int m = 0; m < chain.stride; ++m) {
                const std::size_t slot = i * chain.stride + m;
                const std::int32_t to = chain.target[slot];
                if (to >= 0) next[to] += p * chance[chain.weight[slot]];
            }
        }
        now.swap(next);
        DoubleDoubleSum sum;
        for (const double p : now) sum.add(p);
        going = sum.value();
        // The chance ended never falls: where rounding would make it, the
        // one before is as close to the exact value.
        ended.push_back(std::max(ended.back(), 1.0 - going));
        work += n;
        if (work >= kPollEvery) {
            work = 0;
            poll();
        }
    }
    // (1 + u)^((d + 1) spins) - 1 <= exp(per_step spins) - 1 on the chance
    // still going, which is at most 1, and the rounding of its sum and of
    // 1 - going: 2 u more, held as 4 u.
    const double spins = static_cast<double>(ended.size());
    d.error_bound = std::expm1(spins * per_step) * (1 + 4 * kU) + 4 * kU;
    d.ended.assign(ended.begin(), ended.end());
    return d;
}

Duration duration(const Rules& rules, const Limits& limits, double up_to, std::size_t max_spins,
                  const std::function<void()>& poll) {
    Budget budget(limits.max_memory);
    const Chain chain = build_chain(rules, limits.max_states, budget, poll);
    try {
        const Held arrays(budget, chain.size(), Chain::bytes_per_state(chain.stride));
        return step_forward(chain, up_to, max_spins, budget, poll);
    } catch (TooMuchMemory& e) {
        e.states = chain.size();
        throw;
    }
}

std::size_t quantile(const Duration& d, double q) {
    return static_cast<std::size_t>(
        std::lower_bound(d.ended.begin(), d.ended.end(), q) - d.ended.begin());
}

}  // namespace tervik::solver
