// The odds card's parts on small runs against what can be worked out by
// hand: the best play under the live run's refunds.
#include <cmath>
#include <cstdint>
#include <string>

#include "best_play.hpp"
#include "check.hpp"

namespace {

namespace solver = tervik::solver;

const auto kNoPoll = [] {};
constexpr solver::Limits kRoomy{100000, std::size_t{1} << 30};

void live_refunds_give_a_cent_back() {
    // Stakes of one cent at most: the live run's refund rounds half a cent
    // up to the whole stake, so a zero is a push and the game a fair one,
    // 5 / 12 from 5 cents of 12; with the half cent kept, the table's edge
    // stays and the chance is below.
    solver::Game game{5, 12, 0, 1, 1, true, true};
    const solver::BestPlay live = solver::best_play(game, kRoomy, kNoPoll);
    check::that(std::fabs(live.probability - 5.0 / 12.0) <= live.error_bound + 1e-16,
                "a fair game: " + check::hex(live.probability));
    game.live_refunds = false;
    const solver::BestPlay kept = solver::best_play(game, kRoomy, kNoPoll);
    check::that(kept.probability < live.probability - 0.01, "the half cent kept");
    // Half of 3 cents is 1.5, which the float 0.015 holds just below: 1 cent
    // back either way, so from 3 cents to 6 with stakes of 3 both agree.
    const solver::Game three{3, 6, 0, 3, 3, true, true};
    solver::Game three_kept = three;
    three_kept.live_refunds = false;
    check::that(solver::best_play(three, kRoomy, kNoPoll).probability ==
                    solver::best_play(three_kept, kRoomy, kNoPoll).probability,
                "0.015 rounds down");
}

}  // namespace

int main() {
    live_refunds_give_a_cent_back();
    return check::result("card");
}
