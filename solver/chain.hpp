// The run as an absorbing Markov chain over (balance in cents, counter).
// Pure C++: the stakes and stop thresholds come in as whole cents, already
// taken from the interpreter's own arithmetic by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "unsolvable.hpp"

namespace tervik::solver {

// One level of the progression (four counter values), in cents.
struct Level {
    std::int64_t stake = 0;  // what every counter value of the level bets
    std::int64_t floor = 0;  // least balance that may still place that stake
    // The table maximum's two tests on the stake: the betting loop's
    // `stake <= maximum`, and the result label's `stake > maximum`.
    bool within_max = true;
    bool over_max = false;
    // La partage only: the half stake a zero gives back, and the thresholds
    // for the unrounded balance the refund leaves, named by the whole cents
    // it stands for: least such balance that has reached the goal, and least
    // that may still bet with the counter staying on this level or moving up
    // to the next; least that is at least, and that is above, the initial
    // balance.
    std::int64_t refund = 0;
    std::int64_t refund_goal = 0;
    std::int64_t refund_floor_same_level = 0;
    std::int64_t refund_floor_next_level = 0;
    std::int64_t refund_at_initial = 0;
    std::int64_t refund_above_initial = 0;
};

struct Rules {
    std::int64_t start = 0;  // the balance a run starts with
    std::int64_t goal = 0;   // least balance that has reached the goal
    // Least balance that is at least, and that is above, the initial balance
    // as passed: the balances in between equal it.
    std::int64_t at_initial = 0;
    std::int64_t above_initial = 0;
    bool la_partage = false;
    // Up to and including the first level on which no balance can bet.
    std::vector<Level> levels;
};

// How the live run labels its end, its result tests taken in order.
enum class Label : std::uint8_t { won, lost, table_limit, tied };
constexpr int kLabels = 4;

// Where a run ends: its final balance, its label and whether the balance is
// above the initial one.
struct Outcome {
    std::int64_t balance;
    Label label;
    bool above_initial;
    bool won() const { return label == Label::won; }
    friend auto operator<=>(const Outcome&, const Outcome&) = default;
};

// Chances are counted in 37ths, the pockets of the wheel.
constexpr int kPockets = 37;

struct Chain {
    // The states where the run places another stake, ordered by balance and
    // then counter.
    std::vector<std::int64_t> balance;
    std::vector<std::int32_t> counter;
    // Each state's moves, `stride` per state: the target is a state index,
    // or ~i for outcomes[i]; weights in 37ths, 0 for an unused slot.
    int stride = 2;
    std::vector<std::int32_t> target;
    std::vector<std::uint8_t> weight;
    std::vector<Outcome> outcomes;
    // The first state, or -1 when the run stops before its first spin,
    // ending in `outcomes[0]`.
    std::int32_t start = -1;

    std::size_t size() const { return balance.size(); }
    // The bytes each state takes in the arrays above.
    static constexpr std::size_t bytes_per_state(int stride) {
        return sizeof(std::int64_t) + sizeof(std::int32_t) +
               static_cast<std::size_t>(stride) * (sizeof(std::int32_t) + sizeof(std::uint8_t));
    }
};

class Budget;

// All states the run can reach from its start, with their moves; `poll` is
// called every so often and may throw to abandon the work. The search and
// the building of the chain take their memory from `budget`, and give it
// back on return: the chain's own arrays are the caller's to count.
Chain build_chain(const Rules& rules, std::size_t max_states, Budget& budget,
                  const std::function<void()>& poll);

}  // namespace tervik::solver
