// The result types of the odds card, Duration and RepeatedRuns: immutable
// records of Python numbers, tuples and dicts, made only by the module.
#pragma once

#include <Python.h>

#include "refs.hpp"
#include "state.hpp"

namespace tervik::odds {

struct DurationFields {
    capi::Ref ended, median, states, error_bound;
};

struct RepeatedFields {
    capi::Ref runs, ahead, ahead_by_runs, expected_total, totals, error_bound;
};

// Creates both types and adds them to the module.
void add_card_types(PyObject* module);

capi::Ref new_duration(const ModuleState& st, DurationFields fields);
capi::Ref new_repeated(const ModuleState& st, RepeatedFields fields);

}  // namespace tervik::odds
