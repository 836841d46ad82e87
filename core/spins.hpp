// The spins of a single-zero wheel as random.randint(0, 36) draws them from
// MT19937: each try reads one word and keeps its top six bits
// (getrandbits(6)); a value of 37 or more is rejected and the next word
// tried. A spin wins when the value lies in 1..18.
//
// A block's words are classified at once, without a branch per word, into
// two masks per 64 words: the accepted tries and the winning ones. The next
// spin is then the lowest unread accepted bit. The generator's position is
// where the last spin read left it; nothing beyond it counts as drawn.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TERVIK_SSE2 1
#endif

#include "mt19937.hpp"

namespace tervik::spins {

constexpr int kChunk = 64;
constexpr int kChunks = (mt::kWords + kChunk - 1) / kChunk;

// The number randint(0, 36) draws, read word by word as it reads them.
inline unsigned pocket(std::uint32_t* words, int& index) {
    for (;;) {
        const unsigned top = mt::next(words, index) >> 26;
        if (top < 37u) return top;
    }
}

// Whether a number wins: 1 to 18.
constexpr bool wins(unsigned pocket) { return pocket - 1u < 18u; }

// One spin read word by word: 1 when it wins, 0 when it loses. For the
// first spins of a run, before a block is worth classifying.
inline std::int64_t spin(std::uint32_t* words, int& index) { return wins(pocket(words, index)); }

class Stream {
public:
    // From the generator's 624 words and read index
    Stream(const std::uint32_t* words, int index) : first_(index) {
        std::copy(words, words + mt::kWords, words_.begin());
        classify();
        if (index >= mt::kWords) {
            chunk = kChunks - 1;  // all read: the next spin twists
            unread = 0;
        } else {
            chunk = index / kChunk;
            unread = accepted[chunk] & (~std::uint64_t{0} << (index % kChunk));
        }
    }

    // The generator exactly as far as the spins read so far have taken it.
    mt::State state() const {
        const auto in_chunk = static_cast<int>(std::bit_width(accepted[chunk] & ~unread));
        const int read = chunk * kChunk + in_chunk;
        return {words_, read > first_ ? read : first_};
    }

    // The first chunk from `from` on that holds a try that is accepted, or
    // kChunks.
    int next_chunk(int from) const {
        while (from < kChunks && accepted[from] == 0) ++from;
        return from;
    }

    // Twists to the next block: only once every word of this one is read.
    void refill() {
        mt::twist(words_.data());
        classify();
        first_ = 0;
    }

    std::array<std::uint64_t, kChunks> accepted{};
    std::array<std::uint64_t, kChunks> won{};
    // The hot loop's cursor: accepted tries not yet read in chunk `chunk`.
    std::uint64_t unread = 0;
    int chunk = 0;

private:
    void classify() {
        std::array<std::uint8_t, mt::kWords> top;
        for (int j = 0; j < mt::kWords; ++j)
            top[j] = static_cast<std::uint8_t>(mt::temper(words_[j]) >> 26);
        for (int c = 0; c < kChunks; ++c) {
            const int first = c * kChunk;
            const int n = first + kChunk <= mt::kWords ? kChunk : mt::kWords - first;
            std::uint64_t take = 0, win = 0;
#ifdef TERVIK_SSE2
            const __m128i limit = _mm_set1_epi8(37), low = _mm_setzero_si128();
            const __m128i high = _mm_set1_epi8(19);
            for (int k = 0; k < n; k += 16) {
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&top[first + k]));
                const auto a = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(t, limit)));
                const auto w = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpgt_epi8(t, low), _mm_cmplt_epi8(t, high))));
                take |= std::uint64_t{a} << k;
                win |= std::uint64_t{w} << k;
            }
#else
            for (int k = 0; k < n; ++k) {
                const unsigned t = top[first + k];
                take |= std::uint64_t{t < 37u} << k;
                win |= std::uint64_t{t - 1u < 18u} << k;
            }
#endif
            accepted[c] = take;
            won[c] = win;
        }
    }

    std::array<std::uint32_t, mt::kWords> words_;
    int first_;  // words before this were read before the stream began
};

}  // namespace tervik::spins
