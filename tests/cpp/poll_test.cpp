// The poll of long work: the sort that polls as it goes sorts as std::sort
// does, and polls; a poll that throws abandons it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "check.hpp"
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

}  // namespace

int main() {
    sorts_as_std_sort();
    a_throwing_poll_abandons_it();
    return check::result("poll");
}
