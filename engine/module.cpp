// The module Tervik: load-time imports, the six entry points and their
// argument binding.
#include <Python.h>

#include <array>

#include "binder.hpp"
#include "module_state.hpp"
#include "functions.hpp"
#include "lookups.hpp"
#include "native.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace tervik {
namespace {

using capi::bound_call;
using capi::Ref;

PyObject* read_data_from_file_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
    const State& st = state(m);
    return bound_call<1>("read_data_from_file", {st.file_path}, 1, args, nargs, kwnames,
                         [&](PyObject* const* a) { return read_data_from_file(m, a[0]); });
}

PyObject* process_data_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
    const State& st = state(m);
    return bound_call<1>("process_data", {st.data}, 1, args, nargs, kwnames,
                         [&](PyObject* const* a) { return process_data(m, a[0]); });
}

PyObject* strategy_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    const State& st = state(m);
    return bound_call<11>(
        "Tervik_Strategy",
        {st.casino, st.table, st.currency, st.base_unit, st.initial_balance, st.goal,
         st.max_loss, st.number, st.to_addr, st.version, st.liveStats},
        0, args, nargs, kwnames, [&](PyObject* const* a) {
            return tervik_strategy(m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                   a[9], a[10]);
        });
}

PyObject* simulator_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    const State& st = state(m);
    return bound_call<4>("Tervik_Simulator",
                         {st.base_unit, st.initial_balance, st.goal, st.max_loss}, 0, args, nargs,
                         kwnames, [&](PyObject* const* a) {
                             return tervik_simulator(m, a[0], a[1], a[2], a[3]);
                         });
}

PyObject* percentage_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    const State& st = state(m);
    return bound_call<6>(
        "Tervik_Percentage",
        {st.base_unit, st.initial_balance, st.goal, st.max_loss, st.username, st.already_checked},
        0, args, nargs, kwnames, [&](PyObject* const* a) {
            return tervik_percentage(m, a[0], a[1], a[2], a[3], a[4], a[5]);
        });
}

PyObject* optimal_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    const State& st = state(m);
    return bound_call<7>(
        "Tervik_Optimal_Base_Unit",
        {st.casino, st.table, st.currency, st.initial_balance, st.goal, st.max_loss, st.username},
        0, args, nargs, kwnames, [&](PyObject* const* a) {
            return tervik_optimal_base_unit(m, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        });
}

// In binding order: the functions are bound after the imports, in this order.
PyMethodDef functions[] = {
    {"read_data_from_file", capi::fastcall(read_data_from_file_entry), METH_FASTCALL | METH_KEYWORDS,
     "read_data_from_file($module, file_path, /)\n--\n\n"
     "Load the saved form file: None when it is empty, else its JSON value."},
    {"process_data", capi::fastcall(process_data_entry), METH_FASTCALL | METH_KEYWORDS,
     "process_data($module, data, /)\n--\n\n"
     "Return the option label chosen in the saved form, or None."},
    {"Tervik_Strategy", capi::fastcall(strategy_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Strategy($module, /, casino, table, currency, base_unit, initial_balance, goal,"
     " max_loss, number, to_addr, version, liveStats)\n--\n\n"
     "Play the strategy live at a table through the host, then save and mail the report."},
    {"Tervik_Simulator", capi::fastcall(simulator_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Simulator($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
     "Play one simulated run of the stake progression; answer \"yes\" if it reached the goal."},
    {"Tervik_Percentage", capi::fastcall(percentage_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Percentage($module, /, base_unit, initial_balance, goal, max_loss, username,"
     " already_checked)\n--\n\n"
     "Estimate the percentage of runs that reach the goal, from 1000 simulated runs."},
    {"Tervik_Optimal_Base_Unit", capi::fastcall(optimal_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Optimal_Base_Unit($module, /, casino, table, currency, initial_balance, goal,"
     " max_loss, username)\n--\n\n"
     "Return the host's candidate base unit with the best success percentage, and that percentage."},
    {nullptr, nullptr, 0, nullptr},
};

void intern_names(State& st) {
#define TERVIK_INTERN(name) st.name = capi::interned(#name).release();
    TERVIK_IDENTIFIERS(TERVIK_INTERN)
#undef TERVIK_INTERN
    st.yes = capi::interned("yes").release();
    st.no = capi::interned("no").release();
}

int exec_module(PyObject* m) {
    return capi::guarded_status([&] {
        State& st = state(m);
        intern_names(st);
        st.builtin_round = capi::global(m, st.round).release();  // none in the fresh namespace
        st.float_round = capi::getattr(reinterpret_cast<PyObject*>(&PyFloat_Type), st.__round__).release();
        capi::import_and_bind(m, st.Velbrin);
        capi::import_and_bind(m, st.Live_Graph);
        capi::import_and_bind(m, st.time);
        capi::import_and_bind(m, st.random);
        capi::import_from_and_bind(m, st.datetime, st.datetime);
        capi::import_and_bind(m, st.os);
        capi::import_and_bind(m, st.json);
        capi::check(PyModule_AddFunctions(m, functions));
        native::capture_originals(m);
        lookups::install(m);
    });
}

}  // namespace
}  // namespace tervik

PyMODINIT_FUNC PyInit_Tervik(void) {
    return capi::init_module<tervik::State, tervik::exec_module>(
        "Tervik",
        "The Tervik roulette strategy: live play through the host, simulation and statistics.");
}
