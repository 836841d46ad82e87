#include "flat_betting.hpp"

#include <cstdint>

#include "gamblers_ruin.hpp"

namespace tervik::solver {

double flat_betting(const Rules& rules) {
    const Level& flat = rules.levels[0];
    if (rules.start >= rules.goal) return 1.0;
    // A stake that rounds to nothing never gets anywhere.
    if (rules.start < flat.floor || flat.stake == 0) return 0.0;
    const std::int64_t losses = (rules.start - flat.floor) / flat.stake + 1;
    const std::int64_t wins = (rules.goal - rules.start + flat.stake - 1) / flat.stake;
    return gamblers_ruin(losses, wins);
}

}  // namespace tervik::solver
