#include "rules.hpp"

#include <limits>

#include "amounts.hpp"
#include "ops.hpp"
#include "run_refusals.hpp"

namespace tervik::odds {

using capi::Ref;

ParsedRun rules_for(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                    PyObject* max_loss, bool la_partage, PyObject* table_max,
                    PyObject* round_name, PyObject* unsolvable) {
    check_amount(base_unit, "base_unit");
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    refuse_nonpositive_base_unit(base_unit);
    const Amounts amounts(round_name, unsolvable);
    const Ref bu = Ref::own(base_unit), ib = Ref::own(initial_balance);
    // The runs the engine refuses, refused alike before any solve.
    const Ref first_stake = amounts.round2(bu);
    refuse_stake_of_nothing(first_stake.get());
    refuse_unmovable_balance(amounts.round2(ib).get(), first_stake.get(),
                             [&](PyObject* x) { return amounts.round2(Ref::own(x)); });
    ParsedRun out{{}, is_int(base_unit) && is_int(initial_balance) && !la_partage};
    solver::Rules& rules = out.rules;
    rules.la_partage = la_partage;

    // The run goes on while balance < initial_balance + goal and
    // balance >= initial_balance - max_loss + bet_amount.
    const Ref target = capi::add(ib, goal);
    rules.start = amounts.cents(amounts.round2(ib));
    rules.goal = amounts.least(target, [&](std::int64_t k) {
        return !capi::compare(amounts.balance(k), target, Py_LT);
    });
    auto at_least = [&](const Ref& bound) {
        return [&](std::int64_t k) { return capi::compare(amounts.balance(k), bound, Py_GE); };
    };
    // The label's `balance != initial_balance`, as two thresholds.
    rules.at_initial = amounts.least(ib, at_least(ib));
    rules.above_initial = amounts.least(ib, [&](std::int64_t k) {
        return capi::compare(amounts.balance(k), ib, Py_GT);
    });
    // A refund leaves balance + round(0.5 * stake, 2), not rounded again:
    // named by the whole cents t it stands for, that is bal(t - refund) + refund.
    auto refunded = [&](std::int64_t t, std::int64_t refund_cents, const Ref& refund) {
        return capi::add(amounts.balance(t - refund_cents), refund);
    };

    const Ref three = capi::integer(3), half = capi::floating(0.5);
    Ref previous_refund;
    // A first stake of a cent or more triples with each level: within 30
    // levels a stake or its floor is too large to keep whole cents apart.
    for (int level = 0;; ++level) {
        solver::Level lv;
        // round(3 ** (counter // 4) * base_unit, 2)
        const Ref stake = amounts.round2(capi::mul(capi::pow(three, capi::integer(level)), bu));
        lv.stake = amounts.cents(stake);
        const Ref floor = capi::add(capi::sub(ib, max_loss), stake);
        lv.floor = amounts.least(floor, at_least(floor));
        if (table_max != nullptr) {
            lv.within_max = capi::compare(stake, table_max, Py_LE);
            lv.over_max = capi::compare(stake, table_max, Py_GT);
        }
        bool refunds_bet = false;
        if (la_partage) {
            const Ref refund = amounts.round2(capi::mul(half, stake));
            lv.refund = amounts.cents(refund);
            lv.refund_goal = amounts.least(target, [&](std::int64_t t) {
                return !capi::compare(refunded(t, lv.refund, refund), target, Py_LT);
            });
            lv.refund_floor_same_level = amounts.least(floor, [&](std::int64_t t) {
                return capi::compare(refunded(t, lv.refund, refund), floor, Py_GE);
            });
            lv.refund_floor_next_level = std::numeric_limits<std::int64_t>::max();
            lv.refund_at_initial = amounts.least(ib, [&](std::int64_t t) {
                return capi::compare(refunded(t, lv.refund, refund), ib, Py_GE);
            });
            lv.refund_above_initial = amounts.least(ib, [&](std::int64_t t) {
                return capi::compare(refunded(t, lv.refund, refund), ib, Py_GT);
            });
            refunds_bet = lv.refund_floor_same_level < lv.refund_goal;
            if (level > 0) {
                solver::Level& below = rules.levels.back();
                below.refund_floor_next_level = amounts.least(floor, [&](std::int64_t t) {
                    return capi::compare(refunded(t, below.refund, previous_refund), floor, Py_GE);
                });
                refunds_bet = refunds_bet || below.refund_floor_next_level < below.refund_goal;
            }
            previous_refund = refund;
        }
        rules.levels.push_back(lv);
        // Stakes only grow, so the first level nothing bets on is the last.
        if (!lv.within_max || (lv.floor >= rules.goal && !refunds_bet)) break;
    }
    return out;
}

}  // namespace tervik::odds
