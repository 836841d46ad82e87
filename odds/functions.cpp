/*
 * Holds the bodies of the module's main functions, each a short path from Python arguments to a
 * solver call and back to a Python result. Options are read first, then the amounts are turned
 * into rules using the rounding function and error type kept in the module state. The two searches
 * run through without_lock, while the flat betting formula is computed directly. limits_of is
 * shared with the functions in card_functions.cpp.
 */
#include "functions.hpp"

#include <cstdint>
#include <functional>
#include <limits>

#include "amounts.hpp"
#include "best_play.hpp"
#include "binder.hpp"
#include "flat_betting.hpp"
#include "game_rules.hpp"
#include "ops.hpp"
#include "result_conversion.hpp"
#include "rules.hpp"
#include "solver.hpp"
#include "without_lock.hpp"

namespace tervik::odds {

using capi::Ref;

// Either argument may be null, which picks its default.
solver::Limits limits_of(PyObject* max_states_arg, PyObject* max_memory_arg) {
    const Py_ssize_t max_states = capi::ssize_or(max_states_arg, kDefaultMaxStates);
    const Py_ssize_t max_memory = capi::ssize_or(max_memory_arg, kDefaultMaxMemory);
    // The upper bound is the largest 32-bit signed integer less one, 2147483647 - 1; the message
    // spells it out and has to follow any change.
    if (max_states < 1 || max_states > std::numeric_limits<std::int32_t>::max() - 1)
        capi::raise(PyExc_ValueError, "max_states must be between 1 and 2147483646");
    if (max_memory < 1) capi::raise(PyExc_ValueError, "max_memory must be greater than 0");
    return {static_cast<std::size_t>(max_states), static_cast<std::size_t>(max_memory)};
}

Ref solve_odds(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
               PyObject* max_loss, PyObject* la_partage_arg, PyObject* max_states_arg,
               PyObject* max_memory_arg, PyObject* table_max_arg) {
    const bool la_partage = capi::truth_or(la_partage_arg, false);
    const solver::Limits limits = limits_of(max_states_arg, max_memory_arg);
    // A left-out table_max and an explicit None are made the same here, so table_limit gets an
    // object in both cases.
    PyObject* const table_max = table_max_arg ? table_max_arg : Py_None;
    const ModuleState& st = state(module);
    const ParsedRun run = rules_for(base_unit, initial_balance, goal, max_loss, la_partage,
                                    table_limit(table_max), st.round, st.unsolvable);
    const solver::Odds odds = without_lock(
        st,
        [&](const std::function<void()>& poll) { return solver::solve(run.rules, limits, poll); });
    return odds_result(st, odds, run.whole_units);
}

Ref best_possible(PyObject* module, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                  PyObject* la_partage_arg, PyObject* table_max_arg, PyObject* unit,
                  PyObject* max_states_arg, PyObject* max_memory_arg,
                  PyObject* live_refunds_arg) {
    const bool la_partage = capi::truth_or(la_partage_arg, false);
    const bool live_refunds = capi::truth_or(live_refunds_arg, false);
    PyObject* const table_max = table_max_arg ? table_max_arg : Py_None;
    const solver::Limits limits = limits_of(max_states_arg, max_memory_arg);
    const ModuleState& st = state(module);
    // Held in a local so that the borrowed pointer passed to game_for stays valid during the call.
    const Ref default_unit = capi::floating(0.01);
    GameRules rules = game_for(initial_balance, goal, max_loss, la_partage,
                                     table_limit(table_max),
                                     unit != nullptr ? unit : default_unit.get(), st.round,
                                     st.unsolvable);
    // game_for takes no such setting, so it is added afterwards and has to be in place before
    // best_play reads the game.
    rules.game.live_refunds = live_refunds;
    const solver::BestPlay best = without_lock(st, [&](const std::function<void()>& poll) {
        return solver::best_play(rules.game, limits, poll);
    });
    return best_result(st, best, rules.whole_units);
}

Ref flat_betting(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                 PyObject* max_loss) {
    // The first level of the run's rules is flat betting's only one.
    const ModuleState& st = state(module);
    const ParsedRun run = rules_for(base_unit, initial_balance, goal, max_loss, false, nullptr,
                                    st.round, st.unsolvable);
    // Runs with the lock held and takes no limits or poll, unlike the two functions above.
    return capi::floating(solver::flat_betting(run.rules));
}

}  // namespace tervik::odds
