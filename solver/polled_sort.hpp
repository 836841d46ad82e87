// std::sort for long vectors of distinct elements, polling as it goes: runs
// sorted alone, then merged in pairs through a buffer of the vector's own
// allocator (so a budget counts it). Distinct elements have one sorted
// order, so the result is std::sort's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "poller.hpp"

namespace tervik::solver {

template <class T, class Allocator>
void polled_sort(std::vector<T, Allocator>& v, Poller& poller) {
    constexpr std::size_t kRun = std::size_t{1} << 14;
    const std::size_t n = v.size();
    for (std::size_t from = 0; from < n; from += kRun) {
        const std::size_t to = std::min(n, from + kRun);
        std::sort(v.begin() + from, v.begin() + to);
        poller.count((to - from) * 16);
    }
    if (n <= kRun) return;
    std::vector<T, Allocator> buffer(n, v.get_allocator());
    for (std::size_t run = kRun; run < n; run *= 2) {
        // Merges each pair of runs of v into buffer, an element at a time.
        std::size_t out = 0;
        for (std::size_t left = 0; left < n; left += 2 * run) {
            std::size_t a = left, b = std::min(n, left + run);
            const std::size_t a_end = b, b_end = std::min(n, left + 2 * run);
            while (a < a_end && b < b_end) {
                buffer[out++] = v[b] < v[a] ? v[b++] : v[a++];
                poller.count(1);
            }
            poller.count(a_end - a + b_end - b);
            for (; a < a_end; ++a) buffer[out++] = v[a];
            for (; b < b_end; ++b) buffer[out++] = v[b];
        }
        v.swap(buffer);
    }
}

}  // namespace tervik::solver
