/*
 * Bridges Python and the odds solver for three calls: the length of a run, the total of repeated
 * runs, and a flat betting run. Arguments are parsed and checked while the interpreter lock is
 * held, then the long numeric work runs through without_lock on plain C++ values, and the lock is
 * back when the Python results are built. That order matters, because the parsing helpers and the
 * result builders create Python objects or set Python errors. Failures travel as C++ exceptions,
 * with the Python error already set wherever PyErrOccurred is thrown.
 */
#include "card_functions.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "amounts.hpp"
#include "binder.hpp"
#include "budget.hpp"
#include "card_types.hpp"
#include "double_double.hpp"
#include "duration.hpp"
#include "flat_betting.hpp"
#include "flat_chain.hpp"
#include "functions.hpp"
#include "ops.hpp"
#include "repeated.hpp"
#include "result_conversion.hpp"
#include "rules.hpp"
#include "without_lock.hpp"

namespace tervik::odds {
namespace {

using capi::Ref;

// The signature text of duration in card_functions.hpp repeats this number for help(), so the two
// have to change together.
constexpr Py_ssize_t kDefaultMaxSpins = 10'000'000;

// A null argument stands for one the caller left out and yields the default.
double double_or(PyObject* argument, double otherwise) {
    if (argument == nullptr) return otherwise;
    const double value = PyFloat_AsDouble(argument);
    // PyFloat_AsDouble reports failure as -1.0, which is also a valid number, so the error flag
    // has to decide between the two.
    if (value == -1.0 && PyErr_Occurred()) throw capi::PyErrOccurred();
    return value;
}

// A tuple of floats.
Ref floats(const std::vector<double>& values) {
    // PyTuple_SET_ITEM takes over the reference it is given, hence the release() below. An
    // exception halfway leaves null slots, which a tuple's deallocation skips.
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i)
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i),
                         capi::floating(values[i]).release());
    return tuple;
}

// Flat betting's run as a chain; one that ends before its first spin has
// none to step.
solver::Chain flat_run(const ModuleState& st, const solver::Rules& rules,
                       std::size_t max_states) {
    // Sets a Python error on failure, so it must be called with the interpreter lock held.
    const std::optional<solver::FlatWalk> walk = solver::flat_walk(rules);
    if (walk) return solver::flat_chain(rules.start, walk->stake, walk->losses, walk->wins,
                                        max_states);
    // No walk means either that the run is over at the start or that its stake is nothing. A start
    // below the goal and not below the first level's floor rules out the former: start 10000, goal
    // 11000 and floor 5000 raise, while start 11000 with the same goal returns the empty chain.
    if (rules.start < rules.goal && rules.start >= rules.levels[0].floor) {
        PyErr_SetString(st.unsolvable, "flat betting stakes nothing: the run never ends");
        throw capi::PyErrOccurred();
    }
    return {};
}

}  // namespace

Ref duration(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
             PyObject* max_loss, PyObject* la_partage_arg, PyObject* table_max_arg,
             PyObject* flat_arg, PyObject* up_to_arg, PyObject* max_spins_arg,
             PyObject* max_states_arg, PyObject* max_memory_arg) {
    const bool la_partage = capi::truth_or(la_partage_arg, false);
    const bool flat = capi::truth_or(flat_arg, false);
    PyObject* const table_max = table_max_arg ? table_max_arg : Py_None;
    const double up_to = double_or(up_to_arg, 0.999);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(up_to > 0.0 && up_to < 1.0)) capi::raise(PyExc_ValueError, "up_to must be in (0, 1)");
    const Py_ssize_t max_spins = capi::ssize_or(max_spins_arg, kDefaultMaxSpins);
    // Zero passes. Refusing negatives here is what lets the cast to size_t below keep the value.
    if (max_spins < 0) capi::raise(PyExc_ValueError, "max_spins must not be negative");
    // The test is for None by identity, so flat with table_max=None is accepted while flat with
    // any number as table_max is refused.
    if (flat && (la_partage || table_max != Py_None))
        capi::raise(PyExc_ValueError, "flat betting knows no la partage or table maximum");
    const solver::Limits limits = limits_of(max_states_arg, max_memory_arg);
    const ModuleState& st = state(module);
    const ParsedRun run = rules_for(base_unit, initial_balance, goal, max_loss, la_partage,
                                    table_limit(table_max), st.round, st.unsolvable);
    const auto spins = static_cast<std::size_t>(max_spins);
    solver::Duration d;
    if (flat) {
        // Built before the lock is released, since flat_run may raise. Its size is held by
        // max_states, while the budget below is handed to the stepping.
        const solver::Chain chain = flat_run(st, run.rules, limits.max_states);
        d = without_lock(st, [&](const std::function<void()>& poll) {
            solver::Budget budget(limits.max_memory);
            return solver::step_forward(chain, up_to, spins, budget, poll);
        });
    } else {
        d = without_lock(st, [&](const std::function<void()>& poll) {
            return solver::duration(run.rules, limits, up_to, spins, poll);
        });
    }
    // An index past the end means the curve stopped below one half, which becomes None. With ended
    // 0, 0.3, 0.6 the median is 2; with 0, 0.3 it is None.
    const std::size_t median = solver::quantile(d, 0.5);
    return new_duration(
        st, {
                .ended = floats(d.ended),
                .median = median < d.ended.size() ? Ref::steal(PyLong_FromSize_t(median))
                                                  : Ref::own(Py_None),
                .states = Ref::steal(PyLong_FromSize_t(d.states)),
                .error_bound = capi::floating(d.error_bound),
            });
}

Ref repeated_runs(PyObject* module, PyObject* final_balances, PyObject* initial_balance,
                  PyObject* runs_arg, PyObject* error_bound_arg, PyObject* max_memory_arg) {
    const ModuleState& st = state(module);
    const Py_ssize_t runs = capi::ssize_or(runs_arg, 0);
    // A missing runs would arrive as 0 and be refused here as well.
    if (runs < 1) capi::raise(PyExc_ValueError, "runs must be at least 1");
    const double error_bound = double_or(error_bound_arg, 0.0);
    if (!(error_bound >= 0.0)) capi::raise(PyExc_ValueError, "error_bound must be 0 or more");
    const solver::Limits limits = limits_of(nullptr, max_memory_arg);
    check_amount(initial_balance, "initial_balance");
    const Amounts amounts(st.round, st.unsolvable);
    // The starting balance is rounded to cents first, while the final balances below go to cents()
    // unrounded.
    const std::int64_t start = amounts.cents(amounts.round2(Ref::own(initial_balance)));

    // One float among the balances makes this false for all the totals.
    bool whole_units = is_int(initial_balance);
    std::vector<std::pair<std::int64_t, double>> profits;
    solver::DoubleDoubleSum mean;
    // A new list, so any mapping will do and later changes to it don't reach the loop. A mapping's
    // own items() may yield something other than pairs, hence the check on each item.
    const Ref items = Ref::steal(PyMapping_Items(final_balances));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2)
            capi::raise(PyExc_TypeError, "final_balances must map balances to chances");
        PyObject* balance = PyTuple_GET_ITEM(item, 0);
        check_amount(balance, "a final balance");
        whole_units = whole_units && is_int(balance);
        const double chance = double_or(PyTuple_GET_ITEM(item, 1), 0.0);
        if (!(chance >= 0.0 && chance <= 1.0))
            capi::raise(PyExc_ValueError, "a chance must be from 0 to 1");
        const std::int64_t profit = amounts.cents(Ref::own(balance)) - start;
        profits.emplace_back(profit, chance);
        // Gains and losses largely cancel in this sum, so it is kept in double-double precision.
        mean.add_product(static_cast<double>(profit), chance);
    }
    const solver::RepeatedRuns rr = without_lock(st, [&](const std::function<void()>& poll) {
        return solver::repeated_runs(profits, error_bound, static_cast<std::size_t>(runs),
                                     limits, poll);
    });

    Ref totals = Ref::steal(PyDict_New());
    for (std::size_t i = 0; i < rr.chances.size(); ++i) {
        // Index i stands for the total (least + i) * step in cents: with least -3 and step 500, i
        // = 0 is -1500 and i = 3 is 0. The cast keeps the sum signed when least is negative.
        const std::int64_t cents = (rr.least + static_cast<std::int64_t>(i)) * rr.step;
        capi::check(PyDict_SetItem(totals.get(), amount(cents, whole_units).get(),
                                   capi::floating(rr.chances[i]).get()));
    }
    // The mean is in cents, hence the division by 100: profits of 1000 and -1000 with chances 0.4
    // and 0.6 have mean -200, so 10 runs expect -20.
    return new_repeated(st, {
                                .runs = Ref::steal(PyLong_FromSsize_t(runs)),
                                .ahead = capi::floating(rr.ahead.back()),
                                .ahead_by_runs = floats(rr.ahead),
                                .expected_total = capi::floating(
                                    static_cast<double>(runs) * mean.value() / 100),
                                .totals = std::move(totals),
                                .error_bound = capi::floating(rr.error_bound),
                            });
}

Ref flat_betting_odds(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                      PyObject* goal, PyObject* max_loss) {
    const ModuleState& st = state(module);
    const ParsedRun run = rules_for(base_unit, initial_balance, goal, max_loss, false, nullptr,
                                    st.round, st.unsolvable);
    // flat_odds takes neither limits nor the poll callback, so the lambda leaves its parameter
    // unnamed.
    const solver::Odds odds = without_lock(
        st, [&](const std::function<void()>&) { return solver::flat_odds(run.rules); });
    return odds_result(st, odds, run.whole_units);
}

}  // namespace tervik::odds
