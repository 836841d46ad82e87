// The module Tervik: load-time imports, the six entry points and their
// argument binding.
#include <Python.h>

#include <array>

#include "binder.hpp"
#include "functions.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace tervik {
namespace {

using capi::bound_call;
using capi::Ref;

PyObject* read_data_from_file_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<1>("read_data_from_file", {st.file_path}, 1, args, nargs, kwnames,
                         [&](PyObject* const* a) { return read_data_from_file(m, a[0]); });
}

PyObject* process_data_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<1>("process_data", {st.data}, 1, args, nargs, kwnames,
                         [&](PyObject* const* a) { return process_data(m, a[0]); });
}

PyObject* strategy_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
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
                          PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<4>("Tervik_Simulator",
                         {st.base_unit, st.initial_balance, st.goal, st.max_loss}, 0, args, nargs,
                         kwnames, [&](PyObject* const* a) {
                             return tervik_simulator(m, a[0], a[1], a[2], a[3]);
                         });
}

PyObject* percentage_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<6>(
        "Tervik_Percentage",
        {st.base_unit, st.initial_balance, st.goal, st.max_loss, st.username, st.already_checked},
        0, args, nargs, kwnames, [&](PyObject* const* a) {
            return tervik_percentage(m, a[0], a[1], a[2], a[3], a[4], a[5]);
        });
}

PyObject* optimal_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<7>(
        "Tervik_Optimal_Base_Unit",
        {st.casino, st.table, st.currency, st.initial_balance, st.goal, st.max_loss, st.username},
        0, args, nargs, kwnames, [&](PyObject* const* a) {
            return tervik_optimal_base_unit(m, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        });
}

#define FASTCALL(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// In binding order: the functions are bound after the imports, in this order.
PyMethodDef functions[] = {
    {"read_data_from_file", FASTCALL(read_data_from_file_entry), METH_FASTCALL | METH_KEYWORDS,
     "read_data_from_file($module, file_path, /)\n--\n\n"
     "Load the saved form file: None when it is empty, else its JSON value."},
    {"process_data", FASTCALL(process_data_entry), METH_FASTCALL | METH_KEYWORDS,
     "process_data($module, data, /)\n--\n\n"
     "Return the option label chosen in the saved form, or None."},
    {"Tervik_Strategy", FASTCALL(strategy_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Strategy($module, /, casino, table, currency, base_unit, initial_balance, goal,"
     " max_loss, number, to_addr, version, liveStats)\n--\n\n"
     "Play the strategy live at a table through the host, then save and mail the report."},
    {"Tervik_Simulator", FASTCALL(simulator_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Simulator($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
     "Play one simulated run of the stake progression; answer \"yes\" if it reached the goal."},
    {"Tervik_Percentage", FASTCALL(percentage_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Percentage($module, /, base_unit, initial_balance, goal, max_loss, username,"
     " already_checked)\n--\n\n"
     "Estimate the percentage of runs that reach the goal, from 1000 simulated runs."},
    {"Tervik_Optimal_Base_Unit", FASTCALL(optimal_entry), METH_FASTCALL | METH_KEYWORDS,
     "Tervik_Optimal_Base_Unit($module, /, casino, table, currency, initial_balance, goal,"
     " max_loss, username)\n--\n\n"
     "Return the host's candidate base unit with the best success percentage, and that percentage."},
    {nullptr, nullptr, 0, nullptr},
};

#undef FASTCALL

void intern_names(State& st) {
#define TERVIK_INTERN(name) st.name = capi::interned(#name).release();
    TERVIK_IDENTIFIERS(TERVIK_INTERN)
#undef TERVIK_INTERN
    st.yes = capi::interned("yes").release();
    st.no = capi::interned("no").release();
}

// The import statement's own route: the built-in __import__, level 0.
Ref import(PyObject* m, PyObject* name, PyObject* fromlist) {
    PyObject* import_func = PyDict_GetItemString(PyEval_GetBuiltins(), "__import__");
    if (import_func == nullptr) capi::raise(PyExc_ImportError, "__import__ not found");
    return capi::call(import_func, name, PyModule_GetDict(m), Py_None, fromlist, capi::integer(0));
}

// import name
void import_and_bind(PyObject* m, PyObject* name) {
    Ref module = import(m, name, Py_None);
    capi::check(PyModule_AddObjectRef(m, PyUnicode_AsUTF8(name), module.get()));
}

// from package import name
void import_from_and_bind(PyObject* m, PyObject* package, PyObject* name) {
    Ref fromlist = Ref::steal(PyTuple_Pack(1, name));
    Ref loaded = import(m, package, fromlist.get());
    Ref value = Ref::steal_or_null(PyObject_GetAttr(loaded.get(), name));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw capi::PyErrOccurred();
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%U' from '%U'", name, package);
        throw capi::PyErrOccurred();
    }
    capi::check(PyModule_AddObjectRef(m, PyUnicode_AsUTF8(name), value.get()));
}

int exec_module(PyObject* m) noexcept {
    return capi::guarded_status([&] {
        State& st = state(m);
        intern_names(st);
        import_and_bind(m, st.Velbrin);
        import_and_bind(m, st.Live_Graph);
        import_and_bind(m, st.time);
        import_and_bind(m, st.random);
        import_from_and_bind(m, st.datetime, st.datetime);
        import_and_bind(m, st.os);
        import_and_bind(m, st.json);
        capi::check(PyModule_AddFunctions(m, functions));
    });
}

PyObject** slots(PyObject* m) { return reinterpret_cast<PyObject**>(PyModule_GetState(m)); }

int traverse(PyObject* m, visitproc visit, void* arg) {
    PyObject** s = slots(m);
    for (Py_ssize_t i = 0; s && i < kStateSlots; ++i) Py_VISIT(s[i]);
    return 0;
}

int clear(PyObject* m) {
    PyObject** s = slots(m);
    for (Py_ssize_t i = 0; s && i < kStateSlots; ++i) Py_CLEAR(s[i]);
    return 0;
}

void free_module(void* m) { clear(static_cast<PyObject*>(m)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "Tervik",
    "The Tervik roulette strategy: live play through the host, simulation and statistics.",
    sizeof(State),
    nullptr,
    module_slots,
    traverse,
    clear,
    free_module,
};

}  // namespace
}  // namespace tervik

PyMODINIT_FUNC PyInit_Tervik(void) { return PyModuleDef_Init(&tervik::module_def); }
