#include "gamblers_ruin.hpp"

#include <cmath>

namespace tervik::solver {
namespace {

// ln(19/18) as a double-double: 0.05406722127027576780130483658462555986...
constexpr double kLogHi = 0x1.baeb2e6486983p-5;
constexpr double kLogLo = 0x1.37e9e0a1621d5p-59;

// -count * ln(19/18) as a double-double (hi, lo).
void minus_log_times(std::int64_t count, double& hi, double& lo) {
    const double c = static_cast<double>(count);  // exact below 2^53
    hi = -c * kLogHi;
    lo = std::fma(-c, kLogHi, -hi) - c * kLogLo;
}

// 1 - r^-count = -expm1(-count ln r), to a few ulps.
double one_less_power(std::int64_t count) {
    double hi, lo;
    minus_log_times(count, hi, lo);
    return -(std::expm1(hi) + std::exp(hi) * lo);
}

}  // namespace

double gamblers_ruin(std::int64_t losses, std::int64_t wins) {
    // r^-wins (1 - r^-losses) / (1 - r^-(losses + wins)): no power above 1.
    double hi, lo;
    minus_log_times(wins, hi, lo);
    const double scale = std::exp(hi) * (1.0 + lo);
    return scale * one_less_power(losses) / one_less_power(losses + wins);
}

}  // namespace tervik::solver
