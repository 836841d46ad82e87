// The passes over the states that the iterative solve is made of: the
// product with M^T, a state at a time, and sums over the states made part by
// part, so that a pass can take its sums as it makes a vector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "chain.hpp"
#include "moves_in.hpp"
#include "parallel.hpp"
#include "prefetch.hpp"

namespace tervik::solver {

// How far ahead of a state's first move in a product asks for the values
// it will gather: some fifty states on, time enough for them to arrive.
inline constexpr std::size_t kAhead = 128;

// (M^T x)_i: state i keeps 37 x_i and takes the chances of x moving in.
// The states the moves leave lie a stake of every level away, more streams
// than the hardware follows: three values are asked for ahead a state, as
// many moves as a state has at most, so the hints keep pace with the moves.
// x in float (the factors' scratch) or double, each value taken to double
// exactly before it is used.
template <class Value>
double product(const MovesIn& in, const Value* x, std::size_t i) {
    if (const std::size_t ahead = in.start[i] + kAhead; ahead + 2 < in.from.size()) {
        for (std::size_t e = ahead; e < ahead + 3; ++e)
            prefetch(&x[static_cast<std::size_t>(in.from[e])]);
    }
    double sum = kPockets * static_cast<double>(x[i]);
    for (std::uint32_t e = in.start[i]; e < in.start[i + 1]; ++e)
        sum -= in.weight[e] * static_cast<double>(x[static_cast<std::size_t>(in.from[e])]);
    return sum;
}

// The sums that work(i, sums) adds to over the states, part by part and
// then the parts in order: the same on every machine.
template <std::size_t kSums, class Work>
std::array<double, kSums> summed(std::size_t n, const std::function<void()>& poll,
                                 const Work& work) {
    std::array<double, kSums> total{};
    std::array<std::array<double, kSums>, kThreads> parts{};
    over_blocks(n, poll, [&](unsigned part, std::size_t from, std::size_t to) {
        std::array<double, kSums> sums{};
        for (std::size_t i = from; i < to; ++i) work(i, sums);
        for (std::size_t k = 0; k < kSums; ++k) parts[part][k] += sums[k];
    });
    for (const auto& part : parts)
        for (std::size_t k = 0; k < kSums; ++k) total[k] += part[k];
    return total;
}

}  // namespace tervik::solver
