// The run as the interpreter plays it, in doubles, one randint(0, 36) at a
// time: what the exact integer run is checked against.
#pragma once

#include <cstdint>

#include "mt19937.hpp"
#include "progression.hpp"
#include "round.hpp"

namespace model {

namespace mt = tervik::mt;
using tervik::rounding::round2;

// The state std::mt19937 starts from with this seed, not yet twisted.
inline mt::State seeded(std::uint32_t seed) {
    mt::State s{};
    s.words[0] = seed;
    for (std::uint32_t i = 1; i < mt::kWords; ++i)
        s.words[i] = 1812433253u * (s.words[i - 1] ^ (s.words[i - 1] >> 30)) + i;
    s.index = mt::kWords;
    return s;
}

inline std::uint32_t next(mt::State& s) { return mt::next(s.words.data(), s.index); }

// random.randint(0, 36): getrandbits(6) until below 37.
inline unsigned spin(mt::State& s) {
    for (;;)
        if (const unsigned v = next(s) >> 26; v < 37) return v;
}

struct Args {
    double base_unit, initial_balance, goal, max_loss;
};

struct Result {
    bool reached;
    double balance;
};

// 3 ** level * base_unit, the power exact as the interpreter's int is
inline double raised(double base_unit, std::int64_t level) {
    std::int64_t power = 1;
    for (std::int64_t i = 0; i < level; ++i) power *= 3;
    return static_cast<double>(power) * base_unit;
}

// Arguments with whole values stand for ints as well: their sums stay exact.
inline Result play(const Args& a, mt::State& s) {
    double balance = round2(a.initial_balance);
    double bet = round2(a.base_unit);
    std::int64_t counter = 0;
    while (balance < a.initial_balance + a.goal &&
           balance >= a.initial_balance - a.max_loss + bet) {
        balance = round2(balance - bet);
        const unsigned v = spin(s);
        if (v >= 1 && v <= 18) {
            balance = round2(balance + 2 * bet);
            counter = tervik::progression::after_win(counter);
        } else {
            counter = tervik::progression::after_loss(counter);
        }
        bet = round2(raised(a.base_unit, tervik::progression::level(counter)));
    }
    return {balance >= a.initial_balance + a.goal, balance};
}

}  // namespace model
