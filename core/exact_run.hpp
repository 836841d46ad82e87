// A simulated run of the stake progression on exact integers.
//
// Every balance and stake of a run is a whole number of hundredths: round(x,
// 2) makes it one after each change, and with all amounts below 2**42
// hundredths (see kArgumentLimit) the error of one float subtraction or
// addition is far from a half hundredth, so rounding the float result gives
// exactly the integer sum. The comparisons with the goal and the loss
// bound are monotonic in the balance, so each becomes an integer threshold,
// found once per level from the interpreter's own float values. Integer
// arguments keep whole units, as the interpreter's ints do.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "progression.hpp"
#include "round.hpp"
#include "spins.hpp"

namespace tervik::exact {

// A number as the interpreter holds it: an int or a float.
struct Amount {
    bool is_int;
    std::int64_t i;
    double d;

    static Amount integer(std::int64_t v) { return {true, v, 0.0}; }
    static Amount floating(double v) { return {false, 0, v}; }
    double value() const { return is_int ? static_cast<double>(i) : d; }
};

// int op int stays int; with a float both become floats, as in the interpreter
inline Amount add(Amount a, Amount b) {
    return a.is_int && b.is_int ? Amount::integer(a.i + b.i)
                                : Amount::floating(a.value() + b.value());
}
inline Amount sub(Amount a, Amount b) {
    return a.is_int && b.is_int ? Amount::integer(a.i - b.i)
                                : Amount::floating(a.value() - b.value());
}

// Why the integer sums are exact. Two amounts a and b of whole hundredths,
// below 2**e as doubles (and so is their sum), are each within half an ulp
// (2**(e - 54)) of their hundredths, and a + b rounds by half an ulp more:
// the float sum is within 3 * 2**(e - 54) of the exact one. That is under
// the half hundredth that round(x, 2) forgives while e <= 44, that is for
// amounts below 2**44 units (about 2**50.6 hundredths).
//
// The plan checks no balance as a run goes, only its arguments and each
// level's stake, so it bounds those: arguments of at most 2**33 units make
// initial_balance + goal and initial_balance - max_loss at most 2**34 units
// (under 2**40.7 hundredths), and a stake of at most 2**40 balance units
// takes a balance at most that far past them, so that every amount stays
// below 2**42 hundredths (2**35.4 units), far inside the bound. The exact
// odds instead check every amount they turn into cents against 2**45 cents
// (2**38.4 units): the same bound, with another margin.
constexpr double kArgumentLimit = 8589934592.0;                 // 2**33 per argument
constexpr std::int64_t kStakeLimit = std::int64_t{1} << 40;      // per stake, in balance units
constexpr int kLevels = 34;  // 3**33 is the last power of 3 a double holds exactly

// What one counter value means for the run.
struct Step {
    std::int64_t stake;
    std::int64_t floor;   // least balance that may still place this stake
    std::uint64_t width;  // the run goes on while balance - floor < width (goal side folded in)
    // The steps after a loss and after a win: a spin's outcome picks one
    // with a single load, the one link that every spin waits on.
    const Step* next[2];
};

// The run's steps are planned a level at a time, as runs first reach it: a
// short run pays only for the levels it plays.
struct Plan {
    bool hundredths = false;  // balance in hundredths (float amounts) or whole units (ints)
    std::int64_t start = 0;
    std::int64_t goal_at = 0;  // least balance that reaches the goal
    // Steps for the counters below planned_to; the four after them stop
    // every run, so that one reaching them comes back for the next level.
    // planned_to is the largest int64 once a level stops every run.
    std::array<Step, 4 * (kLevels + 1)> steps;
    std::int64_t planned_to = 0;
    // No level is left to plan: a run that reaches planned_to goes on the
    // generic way, its stake out of the exact range.
    bool final = false;
    // What the next level is planned from
    Amount base_unit{};
    Amount bottom{};  // initial_balance - max_loss
    std::int64_t power = 1;  // 3 ** level of the next level

    Plan() {}  // the steps are filled as they are planned
    // The steps point into it: never copied or moved.
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

namespace detail {

inline bool in_range(Amount a) {
    return a.is_int ? (a.i >= -static_cast<std::int64_t>(kArgumentLimit) &&
                       a.i <= static_cast<std::int64_t>(kArgumentLimit))
                    : (std::isfinite(a.d) && std::fabs(a.d) <= kArgumentLimit);
}

// The balance as the interpreter holds it, for the comparisons.
inline double balance_value(bool hundredths, std::int64_t b) {
    return hundredths ? static_cast<double>(b) / 100.0 : static_cast<double>(b);
}

// The least balance b whose value is >= x. (x is within the arguments'
// range: the truncated guess is near, and the loops settle it.)
inline std::int64_t threshold(bool hundredths, double x) {
    auto b = static_cast<std::int64_t>(hundredths ? x * 100.0 : x);
    while (balance_value(hundredths, b - 1) >= x) --b;
    while (balance_value(hundredths, b) < x) ++b;
    return b;
}

// A width of 0 stops every run; a marker's stake and next steps are never read.
inline void end_marker(Plan& p, std::int64_t level) {
    for (int step = 0; step < 4; ++step) {
        p.steps[4 * level + step].floor = 0;
        p.steps[4 * level + step].width = 0;
    }
}

}  // namespace detail

// Plans the next level, or finds that none can be.
inline void plan_level(Plan& p) {
    const std::int64_t level = p.planned_to / 4;
    const std::int64_t unit = p.hundredths ? 100 : 1;
    // round(3 ** level * base_unit, 2), and the stake in balance units
    std::optional<std::int64_t> stake;
    Amount bet = p.base_unit;
    if (level < kLevels) {
        const auto power = static_cast<double>(p.power);
        if (p.base_unit.is_int) {
            if (p.base_unit.i <= kStakeLimit / p.power) {
                bet = Amount::integer(p.power * p.base_unit.i);
                stake = bet.i * unit;
            }
        } else if (auto k = rounding::hundredths(power * p.base_unit.d)) {
            bet = Amount::floating(rounding::round2(power * p.base_unit.d));
            stake = *k;
        }
    }
    if (!stake || *stake > kStakeLimit) {
        p.final = true;
        return;  // the end marker is already in place
    }
    const std::int64_t floor = detail::threshold(p.hundredths, add(p.bottom, bet).value());
    const std::uint64_t width =
        floor < p.goal_at ? static_cast<std::uint64_t>(p.goal_at - floor) : 0;
    for (int step = 0; step < 4; ++step) {
        const std::int64_t counter = 4 * level + step;
        p.steps[counter] = {*stake, floor, width,
                            {&p.steps[progression::after_loss(counter)],
                             &p.steps[progression::after_win(counter)]}};
    }
    if (width == 0) {  // no balance can place this stake: every run ends here
        p.planned_to = std::numeric_limits<std::int64_t>::max();
        p.final = true;
        return;
    }
    p.planned_to = 4 * (level + 1);
    p.power *= 3;
    detail::end_marker(p, level + 1);
}

// Plans a run with these arguments, its first level for now, when the
// arguments are exact in the integer model; false otherwise. (An out
// parameter: the plan is large, and is not worth clearing or copying.)
inline bool plan(Plan& p, Amount base_unit, Amount initial_balance, Amount goal,
                 Amount max_loss) {
    for (Amount a : {base_unit, initial_balance, goal, max_loss})
        if (!detail::in_range(a)) return false;
    if (!(base_unit.value() > 0)) return false;
    // A stake that rounds to nothing is refused, and the generic run does that.
    if (!base_unit.is_int && rounding::hundredths(base_unit.d) == 0) return false;

    p.hundredths = !(base_unit.is_int && initial_balance.is_int);
    p.start = initial_balance.is_int ? initial_balance.i * (p.hundredths ? 100 : 1)
                                     : *rounding::hundredths(initial_balance.d);
    p.goal_at = detail::threshold(p.hundredths, add(initial_balance, goal).value());
    p.base_unit = base_unit;
    p.bottom = sub(initial_balance, max_loss);
    detail::end_marker(p, 0);
    plan_level(p);
    return true;
}

enum class End { no, yes, generic, paused };

struct Run {
    std::int64_t balance;
    std::int64_t counter;
};

inline Run start(const Plan& p) { return {p.start, 0}; }

namespace detail {

inline bool goes_on(const Step* step, std::int64_t balance) {
    return static_cast<std::uint64_t>(balance - step->floor) < step->width;
}

// Whether the run stops at this step, with how it ends; a run that only
// reached the end of the plan has the next level planned and goes on.
inline bool stops(Plan& p, const Step* step, std::int64_t balance, End& end) {
    for (;;) {
        if (goes_on(step, balance)) return false;
        if (step - p.steps.data() < p.planned_to) {
            end = balance >= p.goal_at ? End::yes : End::no;
            return true;
        }
        if (p.final) {
            end = End::generic;
            return true;
        }
        plan_level(p);
    }
}

// A spin's outcome applied with masks and an index, not a branch: the
// outcome is a coin flip.
inline void settle(const Step*& step, std::int64_t& balance, std::int64_t won) {
    const std::int64_t lost = won - 1;  // 0 or all ones
    balance += (step->stake ^ lost) - lost;
    step = step->next[won];
}

}  // namespace detail

// How a run ends that stops before its first spin, when it does.
inline std::optional<End> end_at_start(Plan& p) {
    End end{};
    if (!detail::stops(p, &p.steps[0], p.start, end)) return std::nullopt;
    return end;
}

// Plays at most `count` spins of a run straight on the generator's words
// and read index, spin by spin (paused if the run goes on after them).
inline End play_first(Plan& p, std::uint32_t* words, int& index, Run& run, int count) {
    const Step* const steps = p.steps.data();
    const Step* step = steps + run.counter;
    std::int64_t balance = run.balance;
    End end = End::paused;
    for (;;) {
        if (detail::stops(p, step, balance, end)) break;
        if (count-- == 0) break;
        detail::settle(step, balance, spins::spin(words, index));
    }
    run = {balance, step - steps};
    return end;
}

// Plays a run on until it ends, or until it needs a block beyond the
// `refills` still allowed (paused before the spin that needs it, so the run
// and the stream can be resumed or handed on).
//
// The counter is carried as a pointer to its step; see settle.
inline End play(Plan& p, spins::Stream& s, Run& run, int& refills) {
    const Step* const steps = p.steps.data();
    const Step* step = steps + run.counter;
    std::int64_t balance = run.balance;
    std::uint64_t unread = s.unread;
    std::uint64_t won_bits = s.won[s.chunk];
    int chunk = s.chunk;
    End end = End::paused;
    for (;;) {
        if (detail::stops(p, step, balance, end)) break;
        if (unread == 0) {
            int next = s.next_chunk(chunk + 1);
            if (next == spins::kChunks) {
                if (refills == 0) break;  // paused before this spin
                --refills;
                do {
                    s.refill();
                    next = s.next_chunk(0);
                } while (next == spins::kChunks);
            }
            chunk = next;
            unread = s.accepted[chunk];
            won_bits = s.won[chunk];
        }
        const std::uint64_t spin = unread & (0 - unread);  // the lowest unread try
        unread ^= spin;
        detail::settle(step, balance, (won_bits & spin) != 0);
    }
    s.unread = unread;
    s.chunk = chunk;
    run = {balance, step - steps};
    return end;
}

}  // namespace tervik::exact
