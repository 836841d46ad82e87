// MT19937 exactly as the interpreter's random module runs it: the same 624
// words and read index that getstate/setstate carry, the same twist, the
// same tempering. A word is consumed only when it is read.
#pragma once

#include <array>
#include <cstdint>

namespace tervik::mt {

constexpr int kWords = 624;
constexpr int kShift = 397;

struct State {
    std::array<std::uint32_t, kWords> words;
    int index;  // next word to read; kWords means "twist first"
};

namespace detail {

inline std::uint32_t mixed(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
    const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
    // the matrix term without a branch: y odd selects it
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
}

}  // namespace detail

// Regenerates all 624 words in place; the loops split where the far word
// wraps around, so each runs without a dependency the compiler cannot see.
inline void twist(std::uint32_t* mt) {
    int k = 0;
    for (; k < kWords - kShift; ++k) mt[k] = detail::mixed(mt[k], mt[k + 1], mt[k + kShift]);
    for (; k < kWords - 1; ++k) mt[k] = detail::mixed(mt[k], mt[k + 1], mt[k + kShift - kWords]);
    mt[kWords - 1] = detail::mixed(mt[kWords - 1], mt[0], mt[kShift - 1]);
}

inline std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// One 32-bit word, as genrand_uint32 gives it, read from the 624 words and
// the read index wherever they are kept.
inline std::uint32_t next(std::uint32_t* words, int& index) {
    if (index >= kWords) {
        twist(words);
        index = 0;
    }
    return temper(words[index++]);
}

}  // namespace tervik::mt
