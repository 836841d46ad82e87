// The run's stakes and stop thresholds in whole cents, taken from the
// interpreter's own arithmetic on the amounts as passed.
#pragma once

#include <Python.h>

#include "chain.hpp"

namespace tervik::odds {

// The run read from the arguments: the chain's Rules in whole cents, and how
// its balances show.
struct ParsedRun {
    solver::Rules rules;
    bool whole_units;  // every balance of the run is an int
};

// round_name is the interned "round". `table_max` is null for a table
// without a maximum, else an int or a float (see table_limit in
// amounts.hpp). Raises TypeError for amounts other than int and float,
// ValueError for a float that is not finite and for the runs the engine
// refuses to play, in its words (run_refusals.hpp), and `unsolvable` for
// amounts too large to keep whole cents apart.
ParsedRun rules_for(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                    PyObject* max_loss, bool la_partage, PyObject* table_max,
                    PyObject* round_name, PyObject* unsolvable);

}  // namespace tervik::odds
