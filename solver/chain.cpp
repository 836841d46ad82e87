#include "chain.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include "budget.hpp"
#include "polled_sort.hpp"
#include "poller.hpp"
#include "progression.hpp"

namespace tervik::solver {
namespace {

// A state. `refunded` marks the rare state reached by a la partage refund
// whose unrounded balance still bets where its whole cents would not: it
// moves like any state, but is kept apart from the rounded one.
struct Key {
    std::int64_t balance;
    std::int32_t counter;
    bool refunded;
    friend bool operator==(const Key&, const Key&) = default;
    friend auto operator<=>(const Key&, const Key&) = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.balance) * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<std::uint64_t>(k.counter) << 1 | k.refunded) + (h >> 29);
        return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};

// The states found, each at its index, and a table of those indices by
// state: open addressing, at most three quarters full, so the search holds
// 16 bytes a state and 5 to 11 bytes of table, all taken from the budget.
class StateIndex {
public:
    StateIndex(Budget& budget, Poller& poller)
        : states(Counted<Key>(budget)), slots_(Counted<std::int32_t>(budget)), poller_(poller) {
        slots_.assign(16, kEmpty);
    }

    // The index slot of `key`: the state's index, or kEmpty for the caller
    // to fill with the next one. Valid until the next call.
    std::int32_t& slot(const Key& key) {
        if (4 * (states.size() + 1) > 3 * slots_.size()) {
            CountedVector<std::int32_t> wider(2 * slots_.size(), kEmpty, slots_.get_allocator());
            slots_.swap(wider);
            for (const std::int32_t i : wider) {
                if (i != kEmpty) slots_[place(states[i])] = i;
                poller_.count(1);
            }
        }
        return slots_[place(key)];
    }
    std::int32_t at(const Key& key) const { return slots_[place(key)]; }
    // Whether `key` is new, indexed then as the next state.
    bool add(const Key& key) {
        std::int32_t& at = slot(key);
        if (at != kEmpty) return false;
        at = static_cast<std::int32_t>(states.size());
        return true;
    }

    // Puts the states in order and indexes them anew. The sort's buffer
    // takes less than the chain's arrays that follow it.
    void sort() {
        polled_sort(states, poller_);
        std::fill(slots_.begin(), slots_.end(), kEmpty);
        for (std::size_t i = 0; i < states.size(); ++i) {
            slots_[place(states[i])] = static_cast<std::int32_t>(i);
            poller_.count(1);
        }
    }

    static constexpr std::int32_t kEmpty = -1;
    CountedVector<Key> states;

private:
    // The slot holding `key`, or the empty one where it would go.
    std::size_t place(const Key& key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = KeyHash{}(key) & mask;
        while (slots_[at] != kEmpty && !(states[slots_[at]] == key)) at = (at + 1) & mask;
        return at;
    }

    CountedVector<std::int32_t> slots_;
    Poller& poller_;
};

// The same for a run without refunds, by place in a table of every balance
// a stake away from the start by whole stakes and every counter: 4 bytes a
// place, where the states fill most of them, and no hashing or sorting.
// While the search runs, the table's first words mark the places found, a
// bit each: the search looks up places far apart, and the bits stay in the
// cache where the table would not.
class GridIndex {
public:
    GridIndex(std::int64_t least, std::int64_t step, std::size_t balances, std::int32_t counters,
              Budget& budget, Poller& poller)
        : states(Counted<Key>(budget)),
          least_(least),
          step_(step),
          counters_(counters),
          slots_(balances * static_cast<std::size_t>(counters), 0,
                 Counted<std::int32_t>(budget)),
          poller_(poller) {}

    std::int32_t at(const Key& key) const { return slots_[place(key)]; }
    bool add(const Key& key) {
        const std::size_t p = place(key);
        auto& word = reinterpret_cast<std::uint32_t&>(slots_[p / kBits]);
        const std::uint32_t bit = std::uint32_t{1} << (p % kBits);
        if (word & bit) return false;
        word |= bit;
        return true;
    }

    // Reads the states back in the table's order, which is theirs, from the
    // last place back: a place's bit lies at or before it, so it is read
    // before the place is written.
    void sort() {
        auto next = static_cast<std::int32_t>(states.size());
        for (std::size_t p = slots_.size(); p-- > 0;) {
            poller_.count(1);
            const auto word = static_cast<std::uint32_t>(slots_[p / kBits]);
            if (!(word >> (p % kBits) & 1)) {
                slots_[p] = StateIndex::kEmpty;
                continue;
            }
            const auto c = static_cast<std::int32_t>(p % static_cast<std::size_t>(counters_));
            const auto b = static_cast<std::int64_t>(p / static_cast<std::size_t>(counters_));
            states[--next] = {least_ + b * step_, c, false};
            slots_[p] = next;
        }
    }

    CountedVector<Key> states;

private:
    std::size_t place(const Key& key) const {
        return static_cast<std::size_t>((key.balance - least_) / step_) *
                   static_cast<std::size_t>(counters_) +
               static_cast<std::size_t>(key.counter);
    }

    static constexpr std::size_t kBits = 32;
    std::int64_t least_, step_;
    std::int32_t counters_;
    CountedVector<std::int32_t> slots_;
    Poller& poller_;
};

// Where one spin from a state leads: another state, or the end of the run.
struct Move {
    bool goes_on;
    Key key;
    Outcome outcome;
    int weight;
};

// The most places a table of balances and counters may have for every
// state the run could hold, and for every state the caller allows.
constexpr double kGridShare = 2.0;

std::int32_t level_of(std::int32_t counter) {
    return static_cast<std::int32_t>(progression::level(counter));
}

bool bets(const Rules& rules, std::int64_t balance, std::int32_t counter) {
    const Level& level = rules.levels[level_of(counter)];
    return balance < rules.goal && balance >= level.floor && level.within_max;
}

// The result tests in their order: the goal, a stake not covered by a
// balance other than the initial one, a stake above the table maximum.
Label label(bool reached, bool covered, bool at_initial, bool over_max) {
    if (reached) return Label::won;
    if (!covered && !at_initial) return Label::lost;
    return over_max ? Label::table_limit : Label::tied;
}

Move settle(const Rules& rules, std::int64_t balance, std::int32_t counter, int weight) {
    if (bets(rules, balance, counter)) return {true, {balance, counter, false}, {}, weight};
    const Level& level = rules.levels[level_of(counter)];
    const bool at_initial = balance >= rules.at_initial && balance < rules.above_initial;
    const Label end =
        label(balance >= rules.goal, balance >= level.floor, at_initial, level.over_max);
    return {false, {}, {balance, end, balance >= rules.above_initial}, weight};
}

// The moves of a state that bets: a win, a loss, and at la partage a zero
// apart from the other losses.
int moves(const Rules& rules, const Key& from, Move out[3]) {
    const Level& level = rules.levels[level_of(from.counter)];
    const std::int64_t staked = from.balance - level.stake;
    const auto won = static_cast<std::int32_t>(progression::after_win(from.counter));
    const auto lost = static_cast<std::int32_t>(progression::after_loss(from.counter));
    out[0] = settle(rules, staked + 2 * level.stake, won, 18);
    out[1] = settle(rules, staked, lost, rules.la_partage ? 18 : 19);
    if (!rules.la_partage) return 2;

    const std::int64_t refunded = staked + level.refund;
    const bool moves_up = level_of(lost) != level_of(from.counter);
    const Level& then = rules.levels[level_of(lost)];
    const bool reached = refunded >= level.refund_goal;
    const bool covered = refunded >= (moves_up ? level.refund_floor_next_level
                                               : level.refund_floor_same_level);
    if (!reached && covered && then.within_max) {
        out[2] = {true, {refunded, lost, !bets(rules, refunded, lost)}, {}, 1};
    } else {
        const bool at_initial =
            refunded >= level.refund_at_initial && refunded < level.refund_above_initial;
        out[2] = {false, {},
                  {refunded, label(reached, covered, at_initial, then.over_max),
                   refunded >= level.refund_above_initial},
                  1};
    }
    return 3;
}

// The states a run could hold at most: balances that differ from the start
// by whole stakes and refunds, within each counter's bounds.
std::size_t states_at_most(const Rules& rules) {
    std::int64_t step = 0;
    for (const Level& level : rules.levels)
        step = std::gcd(step, std::gcd(level.stake, level.refund));
    if (step == 0) step = 1;
    double total = 0.0;
    for (const Level& level : rules.levels)
        if (rules.goal > level.floor)
            total += 4.0 * static_cast<double>(rules.goal - level.floor) / step;
    return static_cast<std::size_t>(std::min(total, 1e18));
}

// Every state the run reaches, breadth first from the start, into `index`,
// then the chain of their moves.
template <class Index>
void search(const Rules& rules, std::size_t max_states, Index& index, Budget& budget,
            Poller& poller, Chain& chain) {
    CountedVector<Key>& states = index.states;
    Move out[3];
    try {
        index.add({rules.start, 0, false});
        states.push_back({rules.start, 0, false});
        for (std::size_t next = 0; next < states.size(); ++next) {
            poller.count(1);
            const int n = moves(rules, states[next], out);
            for (int m = 0; m < n; ++m) {
                if (!out[m].goes_on || !index.add(out[m].key)) continue;
                if (states.size() >= max_states)
                    throw TooManyStates{max_states, states_at_most(rules)};
                states.push_back(out[m].key);
            }
        }
    } catch (TooMuchMemory& e) {
        e.states = states.size();
        e.searching = true;
        throw;
    }

    const std::size_t n_states = states.size();
    std::map<Outcome, std::int32_t, std::less<>, Counted<std::pair<const Outcome, std::int32_t>>>
        outcome_index{Counted<std::pair<const Outcome, std::int32_t>>(budget)};
    try {
        index.sort();
        chain.start = index.at(Key{rules.start, 0, false});
        const Held arrays(budget, n_states, Chain::bytes_per_state(chain.stride));
        chain.balance.resize(n_states);
        chain.counter.resize(n_states);
        chain.target.assign(n_states * chain.stride, 0);
        chain.weight.assign(n_states * chain.stride, 0);
        for (std::size_t i = 0; i < n_states; ++i) {
            chain.balance[i] = states[i].balance;
            chain.counter[i] = states[i].counter;
            const int n = moves(rules, states[i], out);
            for (int m = 0; m < n; ++m) {
                std::int32_t to;
                if (out[m].goes_on) {
                    to = index.at(out[m].key);
                } else {
                    const Outcome& o = out[m].outcome;
                    auto [it, fresh] = outcome_index.try_emplace(
                        o, static_cast<std::int32_t>(chain.outcomes.size()));
                    if (fresh) chain.outcomes.push_back(o);
                    to = ~it->second;
                }
                chain.target[i * chain.stride + m] = to;
                chain.weight[i * chain.stride + m] = static_cast<std::uint8_t>(out[m].weight);
            }
            poller.count(1);
        }
    } catch (TooMuchMemory& e) {
        e.states = n_states;
        throw;
    }
}

}  // namespace

Chain build_chain(const Rules& rules, std::size_t max_states, Budget& budget,
                  const std::function<void()>& poll) {
    Chain chain;
    chain.stride = rules.la_partage ? 3 : 2;
    if (!bets(rules, rules.start, 0)) {
        chain.outcomes.push_back(settle(rules, rules.start, 0, 0).outcome);
        return chain;
    }
    // Each state takes some ten steps to find or to place in the chain.
    Poller poller(poll, Poller::kSteps / 10);
    // Without refunds every balance lies whole stakes from the start, at or
    // above the least floor: a table of those by counter, where the states
    // found could fill most of it and it takes a small part of the budget.
    if (!rules.la_partage) {
        std::int64_t step = 0, low = rules.start;
        for (const Level& level : rules.levels) {
            step = std::gcd(step, level.stake);
            if (level.floor < rules.goal) low = std::min(low, level.floor);
        }
        const std::int64_t least = rules.start - (rules.start - low) / step * step;
        const double balances = static_cast<double>((rules.goal - 1 - least) / step + 1);
        const auto counters = static_cast<std::int32_t>(4 * rules.levels.size());
        const double places = balances * counters;
        if (places <= kGridShare * static_cast<double>(states_at_most(rules)) &&
            places <= kGridShare * static_cast<double>(max_states) &&
            places * sizeof(std::int32_t) <= static_cast<double>(budget.room()) / 4) {
            GridIndex index(least, step, static_cast<std::size_t>(balances), counters, budget,
                            poller);
            search(rules, max_states, index, budget, poller, chain);
            return chain;
        }
    }
    StateIndex index(budget, poller);
    search(rules, max_states, index, budget, poller, chain);
    return chain;
}

}  // namespace tervik::solver
