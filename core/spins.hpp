// The spins of a single-zero wheel as random.randint(0, 36) draws them from
// MT19937: each try reads one word and keeps its top six bits
// (getrandbits(6)); a value of 37 or more is rejected and the next word
// tried. A spin wins when the value lies in 1..18.
//
// Words are classified a whole block at a time into a packed list of the
// accepted tries, without a branch per word; the generator's position is
// recovered from the last spin read, so nothing beyond it counts as drawn.
#pragma once

#include <array>
#include <cstdint>

#include "mt19937.hpp"

namespace tervik::spins {

class Stream {
public:
    explicit Stream(const mt::State& state) : words_(state.words) { classify(state.index); }

    // The generator exactly as far as the spins read so far have taken it.
    mt::State state() const {
        return {words_, next > 0 ? position_[next - 1] + 1 : first_};
    }

    // Twists to the next block and classifies it; called once every spin of
    // the current block has been read.
    void refill() {
        do {
            mt::twist(words_.data());
            classify(0);
        } while (count == 0);
    }

    // For the hot loop: wins[next .. count) are the unread spins of the block.
    const std::uint8_t* wins = win_;
    int next = 0;
    int count = 0;

private:
    void classify(int from) {
        std::uint8_t top[mt::kWords];
        for (int j = from; j < mt::kWords; ++j)
            top[j] = static_cast<std::uint8_t>(mt::temper(words_[j]) >> 26);
        int n = 0;
        for (int j = from; j < mt::kWords; ++j) {
            const unsigned value = top[j];
            win_[n] = static_cast<std::uint8_t>(value - 1u < 18u);
            position_[n] = static_cast<std::uint16_t>(j);
            n += value < 37u;
        }
        first_ = from;
        next = 0;
        count = n;
    }

    std::array<std::uint32_t, mt::kWords> words_;
    std::uint8_t win_[mt::kWords];
    std::uint16_t position_[mt::kWords];
    int first_ = 0;
};

}  // namespace tervik::spins
