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

// Where the compiler builds single functions for other processors, blocks
// are also made with AVX2, chosen at run time where the processor has it:
// the very same masks, only faster.
#if defined(TERVIK_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TERVIK_AVX2 1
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

namespace detail {

using Masks = std::uint64_t*;  // one per chunk

// Only the top six bits of a tempered word count, and the last step of
// the tempering (y ^= y >> 18) leaves them as they are.
#ifdef TERVIK_SSE2
inline __m128i top_bits(const std::uint32_t* words) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(0x9d2c5680)));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15),
                                       _mm_set1_epi32(static_cast<int>(0xefc60000u))));
    return _mm_srli_epi32(y, 26);
}

// Sixteen words' accepted and winning tries, one bit a word, in order.
inline void classify16(const std::uint32_t* words, unsigned& take, unsigned& win) {
    const __m128i t = _mm_packs_epi16(_mm_packs_epi32(top_bits(words), top_bits(words + 4)),
                                      _mm_packs_epi32(top_bits(words + 8), top_bits(words + 12)));
    take = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(t, _mm_set1_epi8(37))));
    win = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(t, _mm_setzero_si128()), _mm_cmplt_epi8(t, _mm_set1_epi8(19)))));
}
#endif

// The masks of a block of 624 words.
inline void classify(const std::uint32_t* words, Masks accepted, Masks won) {
    for (int c = 0; c < kChunks; ++c) {
        const int first = c * kChunk;
        const int n = first + kChunk <= mt::kWords ? kChunk : mt::kWords - first;
        std::uint64_t take = 0, win = 0;
#ifdef TERVIK_SSE2
        for (int k = 0; k < n; k += 16) {  // 624 is a multiple of 16
            unsigned t, w;
            classify16(words + first + k, t, w);
            take |= std::uint64_t{t} << k;
            win |= std::uint64_t{w} << k;
        }
#else
        for (int k = 0; k < n; ++k) {
            const unsigned t = mt::temper(words[first + k]) >> 26;
            take |= std::uint64_t{t < 37u} << k;
            win |= std::uint64_t{t - 1u < 18u} << k;
        }
#endif
        accepted[c] = take;
        won[c] = win;
    }
}

#ifdef TERVIK_AVX2
__attribute__((target("avx2"))) inline __m256i top_bits_wide(const std::uint32_t* words) {
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y,
                         _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(0x9d2c5680)));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15),
                                             _mm256_set1_epi32(static_cast<int>(0xefc60000u))));
    return _mm256_srli_epi32(y, 26);
}

// The twist and the masks 32 words at a time. The packs work within each
// half of a register: the permutation puts the words back in order.
__attribute__((target("avx2"), flatten)) inline void next_block_wide(std::uint32_t* words,
                                                                     Masks accepted, Masks won) {
    mt::twist(words);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int c = 0; c < kChunks; ++c) {
        const int first = c * kChunk;
        const int n = first + kChunk <= mt::kWords ? kChunk : mt::kWords - first;
        std::uint64_t take = 0, win = 0;
        int k = 0;
        for (; k + 32 <= n; k += 32) {
            const std::uint32_t* w = words + first + k;
            const __m256i low = _mm256_packs_epi32(top_bits_wide(w), top_bits_wide(w + 8));
            const __m256i high = _mm256_packs_epi32(top_bits_wide(w + 16), top_bits_wide(w + 24));
            const __m256i t = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), order);
            const auto a = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(37), t)));
            const auto v = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
                _mm256_cmpgt_epi8(t, _mm256_setzero_si256()),
                _mm256_cmpgt_epi8(_mm256_set1_epi8(19), t))));
            take |= std::uint64_t{a} << k;
            win |= std::uint64_t{v} << k;
        }
        for (; k < n; k += 16) {  // the last 16 of the block
            unsigned t, v;
            classify16(words + first + k, t, v);
            take |= std::uint64_t{t} << k;
            win |= std::uint64_t{v} << k;
        }
        accepted[c] = take;
        won[c] = win;
    }
}

inline bool wide() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

// Twists to the next block and makes its masks.
inline void next_block(std::uint32_t* words, Masks accepted, Masks won) {
#ifdef TERVIK_AVX2
    if (wide()) return next_block_wide(words, accepted, won);
#endif
    mt::twist(words);
    classify(words, accepted, won);
}

}  // namespace detail

class Stream {
public:
    // From the generator's 624 words and read index
    Stream(const std::uint32_t* words, int index) : first_(index) {
        std::copy(words, words + mt::kWords, words_.begin());
        detail::classify(words_.data(), accepted.data(), won.data());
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
        detail::next_block(words_.data(), accepted.data(), won.data());
        first_ = 0;
    }

    std::array<std::uint64_t, kChunks> accepted{};
    std::array<std::uint64_t, kChunks> won{};
    // The hot loop's cursor: accepted tries not yet read in chunk `chunk`.
    std::uint64_t unread = 0;
    int chunk = 0;

private:
    std::array<std::uint32_t, mt::kWords> words_;
    int first_;  // words before this were read before the stream began
};

}  // namespace tervik::spins
