// The odds card's functions: how long a run lasts, the total of repeated
// runs, and flat betting's run in full, beside the module's other functions.
#pragma once

#include <Python.h>

#include <tuple>

#include "entry_points.hpp"
#include "state.hpp"

namespace tervik::odds {

// The first four arguments are required. Each one from la_partage on is null when the caller
// leaves it out, and the definition then puts in the default, so a null here is not an error.
// Pointers are borrowed from the caller, and the result is a new Duration. Bad input leaves as an
// exception with the Python error set, not as a null result.
capi::Ref duration(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                   PyObject* goal, PyObject* max_loss, PyObject* la_partage, PyObject* table_max,
                   PyObject* flat, PyObject* up_to, PyObject* max_spins, PyObject* max_states,
                   PyObject* max_memory);
// error_bound and max_memory may be null, for 0.0 and the shared memory default. There is no
// max_states here, because the work is laid out over total profits and not over the states of a
// chain. The chances are each checked to lie from 0 to 1, but their sum is not tested.
capi::Ref repeated_runs(PyObject* module, PyObject* final_balances, PyObject* initial_balance,
                        PyObject* runs, PyObject* error_bound, PyObject* max_memory);
// The expected number of spins follows from the average loss of 1/37 stake per spin. A run that
// ends i stakes down or n - i up moves n p - i stakes on average, and dividing by -1/37 gives 37
// (i - n p). With i = 1 and n = 2, p is 18/37 and the result is 37 - 36 = 1 spin, as it must be
// when either outcome ends the run.
capi::Ref flat_betting_odds(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                            PyObject* goal, PyObject* max_loss);

// A tuple and not an array, because the entries wrap functions with different parameter lists. The
// member pointers stand in the order of each C++ function's parameters after module, so reordering
// one side alone would hand arguments to the wrong parameter. The 4 and the 3 match the number of
// parameters without a default. The defaults in the text are for the reader; the values used are
// set in the function bodies. CPython takes the signature from the part of the text before the
// "--" line, so that layout has to stay.
inline constexpr std::tuple kCardFunctions{
    capi::function<ModuleState>(
        "duration",
        "duration($module, /, base_unit, initial_balance, goal, max_loss, la_partage=False,"
        " table_max=None, flat=False, up_to=0.999, max_spins=10000000, max_states=4000000,"
        " max_memory=1073741824)\n--\n\n"
        "How long the run that solve() describes with these arguments lasts: the\n"
        "chance that it has ended within n spins, for every n from 0 up to the\n"
        "first where that chance reaches up_to (0 < up_to < 1), or max_spins.\n"
        "With flat, the run of flat betting at round(base_unit, 2) instead, which\n"
        "knows no la partage or table maximum.\n\n"
        "The chain's distribution is stepped forward one spin at a time, in sums\n"
        "of products of chances only, so every chance in ended is within\n"
        "error_bound of its exact value (a proven bound, about 1e-16 times the\n"
        "spins times the most moves into one state). quantile(q) and median read\n"
        "the curve; times the table's pace (see Odds.expected_duration) they give\n"
        "the time at the table. The work is the states times the spins stepped.\n\n"
        "Raises as solve() does, ValueError for an up_to outside (0, 1), and\n"
        "KeyboardInterrupt on Ctrl-C; the interpreter lock is released while it\n"
        "works.",
        duration,
        {&ModuleState::base_unit, &ModuleState::initial_balance, &ModuleState::goal,
         &ModuleState::max_loss, &ModuleState::la_partage, &ModuleState::table_max,
         &ModuleState::flat, &ModuleState::up_to, &ModuleState::max_spins,
         &ModuleState::max_states, &ModuleState::max_memory},
        0, 4),
    capi::function<ModuleState>(
        "repeated_runs",
        "repeated_runs($module, /, final_balances, initial_balance, runs, error_bound=0.0,"
        " max_memory=1073741824)\n--\n\n"
        "The total profit of a player who plays the same run `runs` times, each\n"
        "from round(initial_balance, 2): final_balances maps each balance one run\n"
        "can end with to its chance (Odds.final_balances, or any such mapping),\n"
        "and error_bound bounds the error of those chances in total (an Odds'\n"
        "error_bound).\n\n"
        "The totals lie on the multiples of the greatest common divisor of the\n"
        "possible profits; each run's distribution is convolved exactly, in sums\n"
        "of products, so that the chance of being ahead after every number of\n"
        "runs up to `runs` comes out in one pass, within the returned\n"
        "error_bound: runs times the inputs' bound, the rounding, and the far\n"
        "tails left out. The work is about runs squared times the lattice points\n"
        "one run spans times the profits it can end with.\n\n"
        "Raises TypeError for balances other than int and float, UnsolvableError\n"
        "for one that is no whole number of cents, TooManyStatesError past\n"
        "max_memory, and KeyboardInterrupt on Ctrl-C; the interpreter lock is\n"
        "released while it works.",
        repeated_runs,
        {&ModuleState::final_balances, &ModuleState::initial_balance, &ModuleState::runs,
         &ModuleState::error_bound, &ModuleState::max_memory},
        0, 3),
    capi::function<ModuleState>(
        "flat_betting_odds",
        "flat_betting_odds($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "Flat betting's run in full, as solve() gives Tervik's: staking\n"
        "round(base_unit, 2) on every spin with the run's own stop tests and a\n"
        "zero losing the stake, it ends at one of two balances, with the chance\n"
        "flat_betting() gives of the higher. expected_spins is the gambler's\n"
        "ruin's 37 (i - n p), i and n - i the losses and the wins in a row that\n"
        "end it, p that chance, within 37 n error_bound; expected_staked is the\n"
        "stake times that. Raises UnsolvableError for a stake that rounds to\n"
        "nothing, a run that never ends.",
        flat_betting_odds,
        {&ModuleState::base_unit, &ModuleState::initial_balance, &ModuleState::goal,
         &ModuleState::max_loss}),
};

}  // namespace tervik::odds
