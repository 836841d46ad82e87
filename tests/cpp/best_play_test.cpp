// The best possible play and the gambler's ruin against each other and
// against the powers of 19/18 in long double: a table that takes one unit
// at most leaves only timid play, whose chance is the gambler's ruin.
#include <cmath>
#include <cstdint>
#include <string>

#include "best_play.hpp"
#include "check.hpp"
#include "gamblers_ruin.hpp"

namespace {

namespace solver = tervik::solver;

const auto kNoPoll = [] {};
constexpr solver::Limits kRoomy{100000, std::size_t{1} << 30};

long double ruin(std::int64_t losses, std::int64_t wins) {
    const long double r = 19.0L / 18.0L;
    return (std::pow(r, losses) - 1) / (std::pow(r, losses + wins) - 1);
}

void gamblers_ruin_in_long_double() {
    for (std::int64_t losses : {1, 2, 7, 50, 300})
        for (std::int64_t wins : {1, 3, 40, 300}) {
            const double got = solver::gamblers_ruin(losses, wins);
            const long double want = ruin(losses, wins);
            check::that(std::fabs(got - want) <= 1e-15L * want,
                        std::to_string(losses) + " losses, " + std::to_string(wins) +
                            " wins: " + check::hex(got));
        }
}

void one_unit_at_most_is_timid_play() {
    for (bool la_partage : {false, true}) {
        // Balance 5, goal 12, floor 0, stakes of 1 at most (in cents; at
        // la partage a zero gives back nothing of a cent).
        solver::Game game{5, 12, 0, 1, 1, la_partage};
        const solver::BestPlay best = solver::best_play(game, kRoomy, kNoPoll);
        check::that(best.first_stake == 1 && best.states == 12, "timid stakes");
        check::that(std::fabs(best.probability - solver::gamblers_ruin(5, 7)) <=
                        best.error_bound + 1e-16,
                    std::string("timid play, la partage ") + (la_partage ? "on" : "off"));
    }
}

void decided_at_once_and_refused() {
    check::that(solver::best_play({10, 10, 0, 1, 5, false}, kRoomy, kNoPoll).probability == 1.0,
                "the goal met at the start");
    check::that(solver::best_play({10, 20, 10, 1, 5, false}, kRoomy, kNoPoll).probability == 0.0,
                "nothing above the floor to stake");
    check::throws<solver::TooManyStates>(
        [] { solver::best_play({500, 1000, 0, 1, 1000, false}, {100, 1 << 30}, kNoPoll); },
        "more than 100 balances");
    check::throws<solver::TooMuchMemory>(
        [] { solver::best_play({500, 1000, 0, 1, 1000, false}, {100000, 2000}, kNoPoll); },
        "more than 2000 bytes");
}

}  // namespace

int main() {
    gamblers_ruin_in_long_double();
    one_unit_at_most_is_timid_play();
    decided_at_once_and_refused();
    return check::result("best_play");
}
