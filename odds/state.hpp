// The state of the module Tervik_Odds: its interned names, its result types
// and its exceptions.
#pragma once

#include <Python.h>

#include "module_state.hpp"

namespace tervik::odds {

// Every name the module interns, once.
#define ODDS_NAMES(X, S)                                                                 \
    /* parameters */                                                                     \
    X(base_unit) X(initial_balance) X(goal) X(max_loss) X(la_partage) X(max_states)      \
    X(max_memory) X(table_max) X(unit) X(live_refunds) X(flat) X(up_to) X(max_spins)     \
    X(final_balances) X(runs) X(error_bound)                                             \
    /* built-ins */                                                                      \
    X(round)                                                                             \
    /* the labels of a run's ends */                                                     \
    S(won, "Won") S(lost, "Lost") S(table_limit_label, "Table Limit") S(tied, "Tied")

// Nothing but owned references, as capi::ObjectSlots walks it.
struct ModuleState {
    ODDS_NAMES(CAPI_NAME_FIELD, CAPI_SPELLED_FIELD)  // first, as capi::intern_names fills them
    PyObject* odds_type;
    PyObject* best_type;
    PyObject* duration_type;
    PyObject* repeated_type;
    PyObject* unsolvable;       // UnsolvableError(ValueError)
    PyObject* too_many_states;  // TooManyStatesError(UnsolvableError)

    static constexpr const char* names[] = {ODDS_NAMES(CAPI_NAME_TEXT, CAPI_SPELLED_TEXT)};
};

inline ModuleState& state(PyObject* module) {
    return *static_cast<ModuleState*>(PyModule_GetState(module));
}

}  // namespace tervik::odds
