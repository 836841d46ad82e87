#include "residual.hpp"

#include <cmath>
#include <cstdint>

#include "parallel.hpp"

namespace tervik::solver {

double residual(const Chain& chain, const MovesIn& in, const Visits& y, std::vector<double>& r37,
                const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    // Each state's sum in turn: its 37 at the start, its own visits, then
    // the moves into it in the order of their slots.
    over_blocks(n, poll, [&](unsigned, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            DoubleDoubleSum acc;
            if (static_cast<std::int32_t>(i) == chain.start) acc.add(kPockets);
            y.add_to(acc, -kPockets, i);
            for (std::uint32_t e = in.start[i]; e < in.start[i + 1]; ++e)
                y.add_to(acc, in.weight[e], static_cast<std::size_t>(in.from[e]));
            r37[i] = acc.value();
        }
    });
    double norm = 0.0;
    for (std::size_t i = 0; i < n; ++i) norm += std::abs(r37[i]);
    // What rounding can hide, with u = 2^-53:
    // - The products enter exactly, as the product and its fma remainder.
    //   One add to (hi, lo) rounds only in the low part: lo + e, e the
    //   exact error of s = hi + a, with |lo| <= u |hi| and |e| <= u |s|.
    //   So it errs by about 2 u^2 = 2^-105 times the larger of |hi| and
    //   |s|, at most the sum of |terms| of its accumulator.
    // - An accumulator takes at most 37 adds: one for the start's 37, two
    //   products (y's hi and lo) for its diagonal entry and for each of at
    //   most 8 moves into its state (a loss, a zero, and wins from at most
    //   six counters), each product two adds.
    // - The |terms| of all accumulators add up to 37 + 2 * 37 * sum |y|,
    //   as the weights out of a state sum to at most 37, and y_start is
    //   about 1 at least: so at most 1.5 * 2 * 37 * sum |y|.
    // Together 2 * 37 * sum |y| times 37 * 1.5 * 2^-105 < 2^-99, held here
    // with four times the room as 2^-97: 37 least_bound(y).
    // - The norm's own roundings, relative: u for the entries' value(),
    //   (n - 1) u for their sum, u each for the product and sum below, so
    //   (n + 2) u, held twice over as (n + 2) kUlp; then the division by
    //   37 and the last product, 2 u = kUlp.
    norm = norm * (1.0 + (n + 2) * kUlp) + kPockets * least_bound(y);
    return norm / kPockets * (1.0 + kUlp);
}

double least_bound(const Visits& y) { return 2 * y.magnitude() * 0x1p-97; }

}  // namespace tervik::solver
