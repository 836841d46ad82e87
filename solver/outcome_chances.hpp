// What the ends of a solved run add up to: the chance of each final
// balance, of each label, and of ending above the initial balance.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "solver.hpp"

namespace tervik::solver {

// Every final balance in cents, ascending, with its chance: the ends that
// share a balance under different labels (or above_initial) summed.
std::vector<std::pair<std::int64_t, double>> balance_chances(const Odds& odds);

// The chance of each label, indexed by Label: all four, 0 where no end
// carries it.
std::array<double, kLabels> label_chances(const Odds& odds);

// The chance of ending above the initial balance, whatever the label.
double profit_chance(const Odds& odds);

}  // namespace tervik::solver
