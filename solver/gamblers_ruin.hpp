// The classic gambler's ruin at a single-zero wheel: the chance that equal
// even-money stakes win `wins` times more than they lose before they lose
// `losses` times more than they win.
#pragma once

#include <cstdint>

namespace tervik::solver {

// (r^losses - 1) / (r^(losses + wins) - 1) with r = 19/18, to a few units
// in the last place: the powers go through logarithms kept in
// double-double, so that neither the size of the exponents nor the
// closeness of r^losses to 1 costs digits. losses >= 1, wins >= 1.
double gamblers_ruin(std::int64_t losses, std::int64_t wins);

}  // namespace tervik::solver
