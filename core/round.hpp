// The interpreter's round(x, 2) for doubles: the exact binary value of x is
// rounded to a whole number of hundredths, ties to even, and the result is
// the double nearest that decimal, with the sign of zero kept.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace tervik::rounding {

// Doubles at least this large are whole numbers, which round(x, 2) keeps.
constexpr double kWhole = 4503599627370496.0;  // 2**52

namespace detail {

// n / 2**shift rounded to an integer, ties to even
constexpr std::uint64_t shift_rounded(std::uint64_t n, int shift) {
    const std::uint64_t q = n >> shift;
    const std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return q + ((rest > half || (rest == half && (q & 1))) ? 1 : 0);
}

// |x| * 100 rounded to an integer, ties to even, for finite |x| < 2**52
inline std::uint64_t magnitude_hundredths(double x) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent);  // in [0.5, 1)
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    // |x| = mantissa / 2**shift. |x| < 2**52 makes exponent <= 52, so shift >= 1,
    // as shift_rounded needs: shift is 1 for 2**51 <= |x| < 2**52.
    const int shift = 53 - exponent;
    if (shift >= 62) return 0;  // 100 * mantissa < 2**60: below a quarter
    return shift_rounded(100 * mantissa, shift);
}

// The double nearest k / 100, for k < 2**59
inline double hundredths_value(std::uint64_t k) {
    if (k < (std::uint64_t{1} << 53)) return static_cast<double>(k) / 100.0;  // k exact
    // Past 2**53 the quotient is formed exactly: scale so that it has 53 bits.
    int scale = 0;
    while (((k << scale) / 100) < (std::uint64_t{1} << 52)) ++scale;
    const std::uint64_t n = k << scale;
    std::uint64_t q = n / 100;
    const std::uint64_t r = n % 100;
    if (r > 50 || (r == 50 && (q & 1))) ++q;
    return std::ldexp(static_cast<double>(q), -scale);
}

}  // namespace detail

// round(x, 2) as a signed number of hundredths, when |x| < 2**52.
inline std::optional<std::int64_t> hundredths(double x) {
    if (!(std::fabs(x) < kWhole)) return std::nullopt;
    const auto k = static_cast<std::int64_t>(detail::magnitude_hundredths(x));
    return std::signbit(x) ? -k : k;
}

inline double round2(double x) {
    if (!(std::fabs(x) < kWhole) || x == 0.0) return x;  // also inf and nan
    const double magnitude = detail::hundredths_value(detail::magnitude_hundredths(x));
    return std::copysign(magnitude, x);
}

}  // namespace tervik::rounding
