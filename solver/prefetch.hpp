// A hint to the processor that memory will be read soon. Loops that gather
// from places far apart wait out a cache miss on nearly every load, where
// the hardware cannot guess the next place; a hint some way ahead hides it.
// It changes no value, only when the memory arrives.
#pragma once

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace tervik::solver {

inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

}  // namespace tervik::solver
