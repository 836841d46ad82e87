// The module's functions, solve, best_possible and flat_betting: their
// names, documentation and parameters, the table the module is made from.
#pragma once

#include <Python.h>

#include <tuple>

#include "entry_points.hpp"
#include "solver.hpp"
#include "state.hpp"

namespace tervik::odds {

// The defaults of max_states and max_memory.
constexpr Py_ssize_t kDefaultMaxStates = 4'000'000;
// One gibibyte, 1073741824. The shift is done in Py_ssize_t and not in int. The signature texts
// below and in card_functions.hpp spell out this number and 4000000 by hand, so changing a default
// means changing those texts too.
constexpr Py_ssize_t kDefaultMaxMemory = Py_ssize_t{1} << 30;

// max_states and max_memory as passed, or their defaults; ValueError outside
// their ranges.
solver::Limits limits_of(PyObject* max_states, PyObject* max_memory);

// Arguments from la_partage on may be null and then take their defaults. table_max follows the two
// limits here, while duration has it before them, so positional calls can't be carried over from
// one to the other. The order has to agree with the parameter list in the table below.
capi::Ref solve_odds(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                     PyObject* goal, PyObject* max_loss, PyObject* la_partage,
                     PyObject* max_states, PyObject* max_memory, PyObject* table_max);
capi::Ref best_possible(PyObject* module, PyObject* initial_balance, PyObject* goal,
                        PyObject* max_loss, PyObject* la_partage, PyObject* table_max,
                        PyObject* unit, PyObject* max_states, PyObject* max_memory,
                        PyObject* live_refunds);
// All four arguments are required. In the formula r is the chance of losing over the chance of
// winning, (19/37) / (18/37) = 19/18. When one loss or one win ends the run, i = 1 and n = 2, and
// (r - 1) / (r**2 - 1) = 1 / (r + 1) = 18/37, the chance of winning a single spin.
capi::Ref flat_betting(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                       PyObject* goal, PyObject* max_loss);

// Each entry ties a Python name to its C++ function, its help text and its parameters. The member
// pointers follow the order of the C++ parameters after module, and that order is also the one for
// positional calls, so a new parameter belongs at the end. The last number, 4 for solve and 3 for
// best_possible, matches the parameters without a default in the signature; flat_betting gives no
// counts, as all of its parameters are required. The help text has to begin with the signature and
// its "--" line for the interpreter to recognise it.
inline constexpr std::tuple kFunctions{
    // table_max comes last, so that calls passing the limits by position stay valid.
    capi::function<ModuleState>(
        "solve",
        "solve($module, /, base_unit, initial_balance, goal, max_loss, la_partage=False,"
        " max_states=4000000, max_memory=1073741824, table_max=None)\n--\n\n"
        "The exact odds of one run of the stake progression with these arguments:\n"
        "the run of Tervik_Simulator, and with table_max the live run of\n"
        "Tervik_Strategy at a table with that maximum.\n\n"
        "The run is solved as an absorbing Markov chain over (balance in whole\n"
        "cents, counter), with the stakes, the rounding and the stop tests the\n"
        "interpreter gives for these very numbers, and wins on 18 of 37 pockets.\n"
        "With la_partage, a zero gives back round(0.5 * stake, 2) as the live\n"
        "run does at a la partage table, the balance not rounded again. With a\n"
        "table_max, the run also stops before a stake above it, and every end is\n"
        "labelled as the live run labels it (outcomes): \"Won\" at the goal, else\n"
        "\"Lost\" when the next stake is not covered and the balance is not the\n"
        "initial one, else \"Table Limit\" when the stake is above table_max,\n"
        "else \"Tied\". probability is the chance of \"Won\", profit_probability\n"
        "the chance of ending above initial_balance, whatever the label.\n\n"
        "Precision: probability, profit_probability and every chance in\n"
        "final_balances and outcomes are within error_bound of the exact values\n"
        "(a proven bound, never above 1e-12 and usually about 1e-15), and so is\n"
        "the whole distribution in total variation; expected_spins is within\n"
        "error_bound times the largest expected number of spins from any state,\n"
        "expected_final_balance within error_bound times the largest final\n"
        "balance. A run that stops right after a refund ends with the unrounded\n"
        "sum; final_balances lists it under the whole cents it stands for.\n\n"
        "Amounts must be int or float, table_max None, an int or a float. Raises\n"
        "TooManyStatesError when the run has more than max_states states or its\n"
        "solve would take more than max_memory bytes, UnsolvableError for\n"
        "settings that cannot be solved to that precision, and KeyboardInterrupt\n"
        "on Ctrl-C. The interpreter lock is\n"
        "released while it solves.",
        solve_odds,
        {&ModuleState::base_unit, &ModuleState::initial_balance, &ModuleState::goal,
         &ModuleState::max_loss, &ModuleState::la_partage, &ModuleState::max_states,
         &ModuleState::max_memory, &ModuleState::table_max},
        0, 4),
    capi::function<ModuleState>(
        "best_possible",
        "best_possible($module, /, initial_balance, goal, max_loss, la_partage=False,"
        " table_max=None, unit=0.01, max_states=4000000, max_memory=1073741824,"
        " live_refunds=False)\n--\n\n"
        "The highest chance that any strategy betting one even-money chance per\n"
        "spin has of reaching initial_balance + goal, found by policy iteration\n"
        "over the balance in whole cents.\n\n"
        "Stakes are whole multiples of unit (a whole number of cents), at most\n"
        "table_max, and never more than the balance above initial_balance -\n"
        "max_loss; the player starts at round(initial_balance, 2) and may vary\n"
        "the stake in any way. With la_partage, a zero gives back half the stake,\n"
        "an odd half cent kept by the table, or with live_refunds what the live\n"
        "run gives back, round(0.5 * stake, 2), which rounds a half cent up on a\n"
        "stake of 1 cent (and down on one of 3). No strategy does better than\n"
        "probability under the same refunds: Tervik's live run with live_refunds,\n"
        "and with either rule wherever its refunds are exact halves (stakes of\n"
        "whole even cents). first_stake is what an optimal\n"
        "strategy places first (bold play's stake where that is optimal), None\n"
        "when no stake can or need be placed.\n\n"
        "Precision: probability is within error_bound of the exact optimum (a\n"
        "proven bound, never above 1e-12). The work grows with the balances\n"
        "times the stakes each may place: about (goal + max_loss) / unit squared.\n"
        "Raises TooManyStatesError beyond max_states balances or max_memory bytes,\n"
        "and KeyboardInterrupt on Ctrl-C; the interpreter lock is released while\n"
        "it works.",
        best_possible,
        {&ModuleState::initial_balance, &ModuleState::goal, &ModuleState::max_loss,
         &ModuleState::la_partage, &ModuleState::table_max, &ModuleState::unit,
         &ModuleState::max_states, &ModuleState::max_memory, &ModuleState::live_refunds},
        0, 3),
    capi::function<ModuleState>(
        "flat_betting",
        "flat_betting($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "The chance of reaching the goal by staking round(base_unit, 2) on every\n"
        "spin, with the run's own stop tests and a zero losing the stake: the\n"
        "classic gambler's ruin, (r**i - 1) / (r**n - 1) with r = 19/18, i the\n"
        "losses in a row that stop the run and n - i the wins in a row that reach\n"
        "the goal. Exact to a few units in the last place, however long the run.",
        flat_betting,
        {&ModuleState::base_unit, &ModuleState::initial_balance, &ModuleState::goal,
         &ModuleState::max_loss}),
};

}  // namespace tervik::odds
