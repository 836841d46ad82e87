// The game of the best possible play in whole cents, taken from the
// interpreter's own arithmetic on the amounts as passed.
#pragma once

#include <Python.h>

#include "best_play.hpp"

namespace tervik::odds {

struct GameRules {
    solver::Game game;
    bool whole_units;  // the unit and the balance are ints: so are the stakes
};

// round_name is the interned "round". `table_max` is null for a table
// without a maximum. Raises TypeError for amounts other than int and float,
// ValueError for a float that is not finite or a unit that is not a
// positive whole number of cents, and `unsolvable` for amounts too large to
// keep whole cents apart.
GameRules game_for(PyObject* initial_balance, PyObject* goal, PyObject* max_loss, bool la_partage,
                   PyObject* table_max, PyObject* unit, PyObject* round_name,
                   PyObject* unsolvable);

}  // namespace tervik::odds
