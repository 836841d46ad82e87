// The poll of long work: the sort that polls as it goes sorts as std::sort
// does, and polls; a walk over a factor's rows visits them all in turn, and
// polls; a poll that throws abandons either.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "budget.hpp"
#include "check.hpp"
#include "factor_rows.hpp"
#include "polled_sort.hpp"
#include "poller.hpp"

namespace {

namespace solver = tervik::solver;

void sorts_as_std_sort() {
    // Sizes around the runs it sorts alone (2^14) and their merges.
    for (const std::size_t n : {0u, 1u, 16384u, 16385u, 3u * 16384u + 7u, 200000u}) {
        std::vector<std::int64_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int64_t>(i) * 7 - 1000;
        std::shuffle(v.begin(), v.end(), std::mt19937(static_cast<unsigned>(n)));
        std::vector<std::int64_t> want = v;
        std::sort(want.begin(), want.end());
        std::size_t polls = 0;
        const std::function<void()> poll = [&] { ++polls; };
        solver::Poller poller(poll, 1000);
        solver::polled_sort(v, poller);
        const std::string what = std::to_string(n) + " elements";
        check::that(v == want, what + ": sorted");
        // A long sort's merges poll every 1000 elements they move.
        const std::size_t least = n >= 100000 ? n / 1000 : 0;
        check::that(polls >= least, what + ": polled " + std::to_string(polls) + " times");
    }
}

void a_throwing_poll_abandons_it() {
    std::vector<std::int64_t> v(100000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int64_t>(v.size() - i);
    struct Abandoned {};
    const std::function<void()> poll = [] { throw Abandoned{}; };
    solver::Poller poller(poll, 50000);
    check::throws<Abandoned>([&] { solver::polled_sort(v, poller); }, "a poll that throws");
}

// Rows of 0 to 6 entries, entry e of row i to column i + e + 1 with chance
// i + e; a visit takes a step for each entry and one for the row.
void walks_the_rows_and_polls() {
    solver::Budget budget(std::size_t{1} << 26);
    solver::FactorRows<float> rows(budget);
    constexpr std::size_t n = 5000, every = 100;
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        solver::FactorRows<float>::Appender row(rows);
        for (std::size_t e = 0; e < i % 7; ++e)
            row.push_back(static_cast<std::int32_t>(i + e + 1), static_cast<double>(i + e));
        row.end_row();
        total += i % 7 + 1;
    }
    using Row = solver::FactorRows<float>::Row;
    auto walk = [&]<bool kBackward>(const std::string& what) {
        std::size_t polls = 0, visits = 0;
        bool right = true;
        const std::function<void()> poll = [&] { ++polls; };
        solver::Poller poller(poll, every);
        rows.each_row<kBackward>(n, poller, [&](std::size_t i, const Row& row) {
            right = right && i == (kBackward ? n - 1 - visits : visits) && row.size == i % 7;
            for (std::size_t e = 0; e < row.size; ++e)
                right = right && row.index[e] == static_cast<std::int32_t>(i + e + 1) &&
                        row.chance[e] == static_cast<float>(i + e);
            ++visits;
            return row.size + 1;
        });
        check::that(right && visits == n, what + ": every row in turn, whole");
        // A stretch ends once its steps reach a poll's worth, a row past it.
        check::that(polls >= total / (every + 7) && polls <= total / every,
                    what + ": polled " + std::to_string(polls) + " times");
        struct Abandoned {};
        const std::function<void()> stop = [] { throw Abandoned{}; };
        solver::Poller stopping(stop, every);
        visits = 0;
        check::throws<Abandoned>(
            [&] {
                rows.each_row<kBackward>(n, stopping, [&](std::size_t, const Row& row) {
                    ++visits;
                    return row.size + 1;
                });
            },
            what + ": a poll that throws");
        check::that(visits < every, what + ": abandoned at its first poll");
    };
    walk.template operator()<false>("forward");
    walk.template operator()<true>("backward");
}

}  // namespace

int main() {
    sorts_as_std_sort();
    a_throwing_poll_abandons_it();
    walks_the_rows_and_polls();
    return check::result("poll");
}
