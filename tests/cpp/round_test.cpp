// round(x, 2) and the hundredths of the core against the C library's exact
// decimal conversion: the interpreter rounds by printing x to two places,
// exactly and ties to even, and reading the digits back as the nearest
// double.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "check.hpp"
#include "round.hpp"

namespace {

using tervik::rounding::hundredths;
using tervik::rounding::round2;

struct Decimal {
    std::string digits;  // x printed to two places
    double value;        // those digits read back
};

Decimal two_places(double x) {
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", x);
    return {text, std::strtod(text, nullptr)};
}

// The printed digits without the point, as a count of hundredths.
std::int64_t count_of(const std::string& digits) {
    std::string whole;
    for (char c : digits)
        if (c != '.') whole += c;
    return std::strtoll(whole.c_str(), nullptr, 10);
}

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void agrees(double x) {
    const Decimal d = two_places(x);
    check::that(same(round2(x), d.value),
                "round2(" + check::hex(x) + ") = " + check::hex(round2(x)) + ", not " + d.digits);
    const auto k = hundredths(x);
    if (std::fabs(x) < tervik::rounding::kWhole)
        check::that(k && *k == count_of(d.digits),
                    "hundredths(" + check::hex(x) + ") against " + d.digits);
    else
        check::that(!k, "hundredths(" + check::hex(x) + ") has no count");
}

// x and the `n` doubles on each side of it.
void agrees_around(double x, int n) {
    double up = x, down = x;
    agrees(x);
    for (int i = 0; i < n; ++i) {
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
        agrees(up);
        agrees(down);
    }
}

void edge_cases() {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {
        0.0, -0.0, 0.125, 0.375, -0.125, 2.675, -2.675, 1.005, 0.005, -0.005, 0.015, -0.004,
        0.0049999999999999999, 5e-324, -5e-324, std::numeric_limits<double>::min(), 1e-300,
        0.1, 0.7, 1e6 + 0.005, 123456789.125,
        0x1p51 - 0.25, 0x1p51, 0x1p51 + 0.5,  // from quarters to halves
        0x1p52 - 0.5, 0x1p52, -0x1p52, 0x1p53, 1e300, -1e300, 0x1p53 / 100,
        std::numeric_limits<double>::max(), inf, -inf, std::nan(""),
    };
    for (double x : cases) agrees(x);
    check::that(std::signbit(round2(-0.004)), "round2(-0.004) keeps the sign of zero");
    // pinned, so that a C library rounding ties another way shows up too
    check::that(round2(0.125) == 0.12 && round2(0.375) == 0.38,
                "exact ties go to the even hundredth");
}

// Every half hundredth from 0 to 200 and just above 2**33, where the hard
// cases lie, with the doubles beside it, and runs of consecutive doubles
// where the scaling changes.
void exhaustive() {
    for (std::int64_t k = 0; k < 40000; k += 2) {
        agrees_around(static_cast<double>(k + 1) / 200, 2);
        agrees_around(-static_cast<double>(k + 1) / 200, 2);
    }
    for (std::int64_t k = 0; k < 20000; k += 2)
        agrees_around(static_cast<double>(k + 1 + 2 * (std::int64_t{100} << 33)) / 200, 2);
    // the least x that rounds up to 0.01, the hundredths passing 2**53, |x|
    // passing 2**51 and 2**52 (from quarters to halves to whole numbers),
    // and two binade edges
    for (double x : {0.005, 0x1p53 / 100, 0x1p51, 0x1p52, 1.0, 0x1p-8})
        agrees_around(x, 4000);
}

}  // namespace

int main() {
    edge_cases();
    exhaustive();
    return check::result("round");
}
