// Work spread over a few threads of the solve's own. Only the calling
// thread polls: the parts run between two polls, and each part's sums are
// its own, so that a result never depends on the threads' timing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace tervik::solver {

// The most threads a solve runs at once, its own included, and the memory
// counted for each of the others: the stack it touches and its state.
constexpr unsigned kThreads = 4;
constexpr std::size_t kThreadBytes = std::size_t{64} << 10;

// Runs work(part) for every part below `parts`, each on a thread of its own
// but the first, which runs on this one; a thread that cannot be had leaves
// its part to this one. All are done on return.
template <class Work>
void in_parallel(unsigned parts, const Work& work) {
    std::vector<std::jthread> others;
    std::vector<unsigned> here{0};
    others.reserve(parts);
    for (unsigned part = 1; part < parts; ++part) {
        try {
            others.emplace_back(work, part);
        } catch (const std::system_error&) {
            here.push_back(part);
        }
    }
    for (const unsigned part : here) work(part);
}

// Runs work(part, from, to) over the states 0 .. n - 1, a block of them
// at a time split into kThreads parts, polling after each block. The parts
// are the same on every machine, so are sums made part by part; a block too
// small to be worth threads runs its parts here, one after another.
template <class Work>
void over_blocks(std::size_t n, const std::function<void()>& poll, const Work& work) {
    constexpr std::size_t kBlock = std::size_t{1} << 20, kLeastThreaded = std::size_t{1} << 15;
    for (std::size_t first = 0; first < n; first += kBlock) {
        const std::size_t size = std::min(kBlock, n - first);
        const auto part = [&](unsigned p) {
            work(p, first + size * p / kThreads, first + size * (p + 1) / kThreads);
        };
        if (size < kLeastThreaded) {
            for (unsigned p = 0; p < kThreads; ++p) part(p);
        } else {
            in_parallel(kThreads, part);
        }
        poll();
    }
}

}  // namespace tervik::solver
