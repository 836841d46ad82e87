// The stake progression: a counter that climbs by one on every loss and
// steps back on wins; every four steps form a level that triples the stake.
#pragma once

#include <cstdint>

namespace tervik::progression {

constexpr std::int64_t level(std::int64_t counter) { return counter / 4; }

constexpr std::int64_t after_loss(std::int64_t counter) { return counter + 1; }

constexpr std::int64_t after_win(std::int64_t counter) {
    if (counter <= 3) return 0;
    switch (counter % 4) {
        case 0: return counter > 4 ? counter - 3 : 0;
        case 1: return counter > 5 ? counter - 2 : 0;
        default: return counter - 1;
    }
}

}  // namespace tervik::progression
