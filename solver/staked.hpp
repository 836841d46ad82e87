// What a state of the chain stakes, read off its moves: a win, always its
// first move, takes the balance up by the stake.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chain.hpp"

namespace tervik::solver {

inline std::int64_t stake_of(const Chain& chain, std::size_t i) {
    const std::int32_t to = chain.target[i * chain.stride];
    const std::int64_t won = to >= 0 ? chain.balance[to] : chain.outcomes[~to].balance;
    return won - chain.balance[i];
}

}  // namespace tervik::solver
