// The pieces of a live run, one file each: the option from the form file,
// the chosen option, the run itself and its close-out.
#pragma once

#include <Python.h>

#include "ops.hpp"
#include "refs.hpp"

namespace tervik {

// The option label the host saved in its form file, waiting until it is there.
capi::Ref take_form_option(PyObject* module);

struct ChosenOption {
    capi::Ref key;      // the option key the host's betting operations are given
    capi::Ref click;    // the host's click operation for the key's bet field
    capi::Ref winning;  // the key's winning numbers, a list in ascending order
};

// Resolves an option label or key; anything else is refused with ValueError.
ChosenOption choose_option(PyObject* module, PyObject* number);

// What the close-out reads of a finished live run; the integer run of the
// simulation is exact::Run.
struct RunRecord {
    PyObject* module;
    PyObject *casino, *table, *currency, *base_unit, *initial_balance, *goal, *to_addr, *liveStats;
    capi::Ref start;       // time.time() when the run began
    capi::Ref balance;     // the final balance
    capi::Ref spins;       // the graph's lists, already handed to the graph
    capi::Ref balances;
    capi::Ref result;      // the result label
    capi::Ref live_graph;  // set only when liveStats was true at the graph's set-up
};

// Whether this step shows the graph. liveStats is tested anew at every step,
// since a host may turn the graph off mid-run; a graph never made stays
// unmade, and a later true answer skips it.
inline bool shows_graph(const RunRecord& run) {
    return capi::truth(run.liveStats) && run.live_graph;
}

void close_out(const RunRecord& run);

}  // namespace tervik
