/*
 * Convolves one run's profits into a running distribution, where index t of `now` stands for the
 * total (least + t) * step. Each round spreads `now` into `next`, trims the tails, moves `least`
 * to match and records the chance of a total above 0. The trimmed mass, the rounding and the input
 * error end up in one bound.
 */
#include "repeated.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "budget.hpp"
#include "double_double.hpp"

namespace tervik::solver {
namespace {

constexpr double kU = 0x1p-53;
constexpr double kDropEachRun = 0x1p-60;
constexpr std::size_t kPollEvery = std::size_t{1} << 22;

}  // namespace

RepeatedRuns repeated_runs(const std::vector<std::pair<std::int64_t, double>>& profits,
                           double error_bound, std::size_t runs, const Limits& limits,
                           const std::function<void()>& poll) {
    RepeatedRuns out;
    // 0 is the neutral start for std::gcd, which works on magnitudes: -100, 0 and 250 give 50. It
    // stays 0 when no nonzero profit has a positive chance, and dividing by it must then be
    // avoided.
    std::int64_t step = 0;
    for (const auto& [cents, chance] : profits)
        if (chance > 0.0) step = std::gcd(step, cents);
    out.step = step == 0 ? 1 : step;
    // One run's profits as offsets on the lattice, from the least.
    std::vector<std::pair<std::int64_t, double>> moves;
    for (const auto& [cents, chance] : profits)
        if (chance > 0.0) moves.emplace_back(cents / out.step, chance);
    std::sort(moves.begin(), moves.end());
    // Keeps front() and back() valid when no profit has a positive chance.
    if (moves.empty()) moves.emplace_back(0, 0.0);
    const std::int64_t low = moves.front().first, width = moves.back().first - low;

    Budget budget(limits.max_memory);
    CountedVector<double> now{Counted<double>(budget)}, next{Counted<double>(budget)};
    CountedVector<double> ahead{Counted<double>(budget)};
    ahead.reserve(runs);
    now.push_back(1.0);
    std::int64_t least = 0;  // the total of now[0], in steps
    double dropped = 0.0;
    std::size_t work = 0;
    for (std::size_t k = 1; k <= runs; ++k) {
        next.assign(now.size() + static_cast<std::size_t>(width), 0.0);
        for (const auto& [offset, chance] : moves) {
            // Offsets count from `low`, so no index is negative: moves -2 and 5 give width 7, and
            // 3 totals spread over 10, the last write at 2 + 7.
            double* to = next.data() + (offset - low);
            for (std::size_t t = 0; t < now.size(); ++t) to[t] += now[t] * chance;
        }
        least += low;
        // The far tails, while what they hold stays within this run's share.
        std::size_t first = 0, last = next.size();
        // Both loops share `cut`: the low tail may take half the share, the high tail what remains
        // of the whole. Their bounds leave at least one entry.
        double cut = 0.0;
        while (first + 1 < last && cut + next[first] <= kDropEachRun / 2) cut += next[first++];
        while (last - 1 > first && cut + next[last - 1] <= kDropEachRun) cut += next[--last];
        dropped += cut;
        least += static_cast<std::int64_t>(first);
        now.assign(next.begin() + static_cast<std::ptrdiff_t>(first),
                   next.begin() + static_cast<std::ptrdiff_t>(last));
        DoubleDoubleSum above;
        for (std::size_t t = 0; t < now.size(); ++t)
            if (least + static_cast<std::int64_t>(t) > 0) above.add(now[t]);
        ahead.push_back(above.value());
        work += now.size() * moves.size();
        if (work >= kPollEvery) {
            work = 0;
            poll();
        }
    }
    const double k = static_cast<double>(runs);
    const double m = static_cast<double>(moves.size());
    const double inputs = k * error_bound * std::exp((k - 1) * std::log1p(error_bound));
    // expm1 and log1p keep tiny terms that adding to 1 first would round away.
    const double rounding = std::expm1(k * m * kU) * std::exp(k * std::log1p(error_bound));
    // The sums of `ahead` in double-double and their last rounding: 4 u.
    out.error_bound = (inputs + rounding + dropped) * (1 + 4 * kU) + 4 * kU;
    // The results are copied out because the working vectors count against `budget`, which ends
    // with this call.
    out.ahead.assign(ahead.begin(), ahead.end());
    out.least = least;
    out.chances.assign(now.begin(), now.end());
    return out;
}

}  // namespace tervik::solver
