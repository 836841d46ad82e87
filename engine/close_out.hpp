// The close-out of a finished live run, and the record of the run it reads.
#pragma once

#include <Python.h>

#include "ops.hpp"
#include "refs.hpp"

namespace tervik {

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
