#include "game_rules.hpp"

#include <limits>

#include "amounts.hpp"
#include "ops.hpp"

namespace tervik::odds {

using capi::Ref;

GameRules game_for(PyObject* initial_balance, PyObject* goal, PyObject* max_loss, bool la_partage,
                   PyObject* table_max, PyObject* unit, PyObject* round_name,
                   PyObject* unsolvable) {
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    check_amount(unit, "unit");
    const Amounts amounts(round_name, unsolvable);
    const Ref ib = Ref::own(initial_balance);
    const std::optional<std::int64_t> unit_cents = amounts.whole_cents(Ref::own(unit));
    if (!unit_cents || *unit_cents <= 0)
        capi::raise(PyExc_ValueError, "unit must be a whole number of cents greater than 0");

    GameRules out{{}, is_int(unit) && is_int(initial_balance)};
    solver::Game& game = out.game;
    game.la_partage = la_partage;
    game.unit = *unit_cents;
    game.start = amounts.cents(amounts.round2(ib));
    // The goal is reached, as in the run, once balance < initial_balance +
    // goal fails; a stake may leave the balance at initial_balance - max_loss.
    const Ref target = capi::add(ib, goal);
    game.goal = amounts.least(target, [&](std::int64_t k) {
        return !capi::compare(amounts.balance(k), target, Py_LT);
    });
    const Ref bottom = capi::sub(ib, max_loss);
    game.floor = amounts.least(bottom, [&](std::int64_t k) {
        return capi::compare(amounts.balance(k), bottom, Py_GE);
    });

    // The largest stake the table takes, as the run compares stake and
    // maximum; no stake needs more than the goal is above the floor.
    game.max_stake = std::numeric_limits<std::int64_t>::max();
    const std::int64_t widest = game.goal - game.floor;
    auto within = [&](std::int64_t c) {
        return capi::compare(amounts.balance(c), table_max, Py_LE);
    };
    if (table_max != nullptr && widest > 0 && !within(widest)) {
        std::int64_t lo = -1, hi = widest;  // within(lo) taken as true, within(hi) false
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (within(mid) ? lo : hi) = mid;
        }
        game.max_stake = lo;
    }
    return out;
}

}  // namespace tervik::odds
