#include "rules.hpp"

#include <cmath>
#include <limits>

#include "ops.hpp"

namespace tervik::odds {
namespace {

using capi::Ref;

// Within this many cents a float keeps every whole cent apart with room for
// the rounding of a sum or difference of two amounts: each step of the run
// then lands on the float round(x, 2) gives for the whole cents.
constexpr std::int64_t kLimit = std::int64_t{1} << 45;
// A base unit small enough to stake under a cent for this many levels
// would make the run longer than any precision can follow.
constexpr int kMaxLevels = 64;

// The built-in round and the amounts of the run as the interpreter has them.
class Amounts {
public:
    explicit Amounts(PyObject* unsolvable)
        : unsolvable_(unsolvable), hundred_(capi::integer(100)), two_(capi::integer(2)) {
        PyObject* round = PyDict_GetItemString(PyEval_GetBuiltins(), "round");
        if (round == nullptr) capi::raise(PyExc_RuntimeError, "the built-in round is missing");
        round_ = Ref::own(round);
    }

    Ref round2(const Ref& x) const { return capi::call(round_, x, two_); }

    // The balance of k cents: the float round(x, 2) gives for it, or its
    // int where the run's balance is one (the two compare alike).
    Ref balance(std::int64_t k) const {
        return Ref::steal(PyNumber_TrueDivide(capi::integer(k).get(), hundred_.get()));
    }

    // The whole cents of an amount the run holds, checked by the
    // interpreter's own equality.
    std::int64_t cents(const Ref& amount) const {
        Ref k = capi::call(round_, capi::mul(amount, hundred_));
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(k.get(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw capi::PyErrOccurred();
        if (overflow != 0 || v < -kLimit || v > kLimit || !capi::compare(balance(v), amount, Py_EQ))
            out_of_range();
        return v;
    }

    // The least k of cents for which holds(k), holds being false below some
    // k and true from there on; searched out from near `near`.
    template <class Holds>
    std::int64_t least(const Ref& near, Holds&& holds) const {
        const double approx = PyFloat_AsDouble(near.get());
        if (approx == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            out_of_range();
        }
        if (!std::isfinite(approx) || std::abs(approx) * 100 > static_cast<double>(kLimit))
            out_of_range();
        std::int64_t lo = static_cast<std::int64_t>(std::floor(approx * 100)), hi = lo;
        std::int64_t step = 1;
        if (holds(lo)) {
            do {
                hi = lo;
                lo = hi - step;
                step *= 2;
                if (lo < -kLimit) out_of_range();
            } while (holds(lo));
        } else {
            do {
                lo = hi;
                hi = lo + step;
                step *= 2;
                if (hi > kLimit) out_of_range();
            } while (!holds(hi));
        }
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (holds(mid) ? hi : lo) = mid;
        }
        return hi;
    }

    [[noreturn]] void out_of_range() const {
        PyErr_Format(unsolvable_, "amounts beyond %lld.%02lld cannot be solved exactly",
                     static_cast<long long>(kLimit / 100), static_cast<long long>(kLimit % 100));
        throw capi::PyErrOccurred();
    }

private:
    PyObject* unsolvable_;
    Ref round_, hundred_, two_;
};

bool is_int(PyObject* x) { return PyLong_CheckExact(x) || PyBool_Check(x); }

// Only int and float: for them the run's balance is the float of its whole
// cents (or that int), which the chain relies on.
void check_amount(PyObject* x, const char* name) {
    if (!is_int(x) && !PyFloat_CheckExact(x)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.200s", name,
                     Py_TYPE(x)->tp_name);
        throw capi::PyErrOccurred();
    }
    if (PyFloat_CheckExact(x) && !std::isfinite(PyFloat_AS_DOUBLE(x))) {
        PyErr_Format(PyExc_ValueError, "%s must be finite, not %R", name, x);
        throw capi::PyErrOccurred();
    }
}

}  // namespace

RunRules rules_for(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss, bool la_partage, PyObject* unsolvable) {
    check_amount(base_unit, "base_unit");
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    if (capi::compare(base_unit, capi::integer(0), Py_LE))
        capi::raise(PyExc_ValueError, "base_unit must be greater than 0");

    const Amounts amounts(unsolvable);
    const Ref bu = Ref::own(base_unit), ib = Ref::own(initial_balance);
    RunRules out{{}, is_int(base_unit) && is_int(initial_balance) && !la_partage};
    Rules& rules = out.rules;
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
    // A refund leaves balance + round(0.5 * stake, 2), not rounded again:
    // named by the whole cents t it stands for, that is bal(t - refund) + refund.
    auto refunded = [&](std::int64_t t, std::int64_t refund_cents, const Ref& refund) {
        return capi::add(amounts.balance(t - refund_cents), refund);
    };

    const Ref three = capi::integer(3), half = capi::floating(0.5);
    Ref previous_refund;
    for (int level = 0;; ++level) {
        if (level == kMaxLevels) {
            PyErr_Format(unsolvable, "the stake stays under a cent for %d levels", kMaxLevels);
            throw capi::PyErrOccurred();
        }
        Level lv;
        // round(3 ** (counter // 4) * base_unit, 2)
        const Ref stake = amounts.round2(capi::mul(capi::pow(three, capi::integer(level)), bu));
        lv.stake = amounts.cents(stake);
        const Ref floor = capi::add(capi::sub(ib, max_loss), stake);
        lv.floor = amounts.least(floor, at_least(floor));
        bool refunds_bet = false;
        if (la_partage) {
            const Ref refund = amounts.round2(capi::mul(half, stake));
            lv.refund = amounts.cents(refund);
            lv.refund_goal = amounts.least(target, [&](std::int64_t t) {
                return !capi::compare(refunded(t, lv.refund, refund), target, Py_LT);
            });
            lv.refund_floor[0] = amounts.least(floor, [&](std::int64_t t) {
                return capi::compare(refunded(t, lv.refund, refund), floor, Py_GE);
            });
            lv.refund_floor[1] = std::numeric_limits<std::int64_t>::max();
            refunds_bet = lv.refund_floor[0] < lv.refund_goal;
            if (level > 0) {
                Level& below = rules.levels.back();
                below.refund_floor[1] = amounts.least(floor, [&](std::int64_t t) {
                    return capi::compare(refunded(t, below.refund, previous_refund), floor, Py_GE);
                });
                refunds_bet = refunds_bet || below.refund_floor[1] < below.refund_goal;
            }
            previous_refund = refund;
        }
        rules.levels.push_back(lv);
        // Stakes only grow, so the first level nothing bets on is the last.
        if (lv.floor >= rules.goal && !refunds_bet) break;
    }
    return out;
}

}  // namespace tervik::odds
