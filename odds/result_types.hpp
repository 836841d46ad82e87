// The module's two result types, Odds and BestPlay: immutable records of
// Python numbers, made only by the module.
#pragma once

#include <Python.h>

#include "refs.hpp"
#include "state.hpp"

namespace tervik::odds {

struct OddsFields {
    capi::Ref probability, expected_spins, expected_final_balance, expected_staked, final_balances,
        outcomes, profit_probability, states, error_bound, probability_bound;
    bool below_bound = false;
};

struct BestFields {
    capi::Ref probability, first_stake, states, error_bound;
};

// Creates both types and adds them to the module as Odds and BestPlay.
void add_result_types(PyObject* module);

// A new Odds, or a new BestPlay, holding these fields.
capi::Ref new_odds(const ModuleState& st, OddsFields fields);
capi::Ref new_best(const ModuleState& st, BestFields fields);

}  // namespace tervik::odds
