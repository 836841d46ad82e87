// The best possible play and the gambler's ruin against each other and
// against the powers of 19/18 in long double: a table that takes one unit
// at most leaves only timid play, whose chance is the gambler's ruin. And
// the search that runs out of room once it holds the names of the stakes
// nearest each balance's: found again without them, as on a budget that
// leaves them out.
#include <cmath>
#include <cstdint>
#include <optional>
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

// One best_play on `budget` bytes, its poll counting its calls and, at call
// `refuse_at`, refusing as the budget does where it runs out, but with a
// limit of 0, which tells its refusal from the budget's.
struct Run {
    std::optional<solver::BestPlay> best;
    solver::TooMuchMemory refusal{};
    int polls = 0;
    bool refused_by_poll() const { return !best && refusal.limit == 0; }
};
Run run(const solver::Game& game, std::size_t budget, int refuse_at = 0) {
    Run r;
    const auto poll = [&] {
        if (++r.polls == refuse_at) throw solver::TooMuchMemory{0, 0, 0};
    };
    try {
        r.best = solver::best_play(game, {100000, budget}, poll);
    } catch (const solver::TooMuchMemory& e) {
        r.refusal = e;
    }
    return r;
}

// How many of a call's `total` polls the search holding the names made
// before it ran out of room: a refusal at one of them starts the search
// again without the names, one at a later poll, which that search makes,
// comes out. 0 where the first poll comes in a search without the names.
int polls_with_names(const solver::Game& game, std::size_t budget, int total) {
    int k = 0;
    for (; k < total; ++k) {
        const Run r = run(game, budget, k + 1);
        if (r.polls <= k || r.refused_by_poll()) break;
    }
    return k;
}

// The least budget on which the search holds the names, between one too
// small for any poll and one with room for everything.
std::size_t least_holding_names(const solver::Game& game) {
    std::size_t lo = 1, hi = std::size_t{1} << 30;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (polls_with_names(game, mid, 1) == 1 ? hi : lo) = mid;
    }
    return hi;
}

bool same_bits(const solver::BestPlay& a, const solver::BestPlay& b) {
    return a.probability == b.probability && a.first_stake == b.first_stake &&
           a.error_bound == b.error_bound && a.states == b.states;
}

// On the least budget that holds the names the search runs out, and the
// search found again without what it took to go faster is the one a byte
// less finds: the same polls after the search with the names, and the same
// answer to the bit. At la partage, stakes of 3 cents at most from 1.00 to
// 2.00, it runs out with the names alone; plain, stakes of 16 cents at most,
// without them as well, as on a byte less, where it holds its bounds' spans.
void out_of_room_found_again_without_the_extras() {
    const solver::Game games[] = {{100, 200, 0, 1, 3, true}, {100, 200, 0, 1, 16, false}};
    for (const solver::Game& game : games) {
        const std::size_t budget = least_holding_names(game);
        const Run with = run(game, budget), without = run(game, budget - 1);
        const int named = polls_with_names(game, budget, with.polls);
        if (!check::that(with.best && without.best && named > 0 && named < with.polls,
                         "the search with the names runs out and starts again on " +
                             std::to_string(budget) + " bytes"))
            continue;
        check::that(with.polls - named == without.polls,
                    "the search started again leaves out what it took");
        check::that(same_bits(*with.best, *without.best),
                    "found again: " + check::hex(with.best->probability) + " against " +
                        check::hex(without.best->probability));
    }
}

}  // namespace

int main() {
    gamblers_ruin_in_long_double();
    one_unit_at_most_is_timid_play();
    decided_at_once_and_refused();
    out_of_room_found_again_without_the_extras();
    return check::result("best_play");
}
