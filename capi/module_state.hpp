// Module state that is nothing but owned object pointers, and the imports
// a module binds at load time.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace capi {

// traverse, clear and free for a module whose state is a struct of owned
// PyObject* and nothing else, walked as an array.
template <class State>
struct ObjectSlots {
    static_assert(sizeof(State) % sizeof(PyObject*) == 0);
    static constexpr Py_ssize_t count = sizeof(State) / sizeof(PyObject*);

    static PyObject** slots(PyObject* m) {
        return reinterpret_cast<PyObject**>(PyModule_GetState(m));
    }
    static int traverse(PyObject* m, visitproc visit, void* arg) {
        PyObject** s = slots(m);
        for (Py_ssize_t i = 0; s && i < count; ++i) Py_VISIT(s[i]);
        return 0;
    }
    static int clear(PyObject* m) {
        PyObject** s = slots(m);
        for (Py_ssize_t i = 0; s && i < count; ++i) Py_CLEAR(s[i]);
        return 0;
    }
    static void free(void* m) { clear(static_cast<PyObject*>(m)); }
};

// The import statement's own route: the built-in __import__, level 0, with
// the module's namespace as the importer's globals.
inline Ref import(PyObject* m, PyObject* name, PyObject* fromlist) {
    PyObject* import_func = PyDict_GetItemString(PyEval_GetBuiltins(), "__import__");
    if (import_func == nullptr) raise(PyExc_ImportError, "__import__ not found");
    return Ref::steal(PyObject_CallFunctionObjArgs(import_func, name, PyModule_GetDict(m), Py_None,
                                                   fromlist, Ref::steal(PyLong_FromLong(0)).get(),
                                                   nullptr));
}

// import name
inline void import_and_bind(PyObject* m, PyObject* name) {
    Ref module = import(m, name, Py_None);
    check(PyModule_AddObjectRef(m, PyUnicode_AsUTF8(name), module.get()));
}

// from package import name: the statement itself, run in the module's
// namespace, so that a missing name fails with the interpreter's own
// ImportError (its text, name, path and name_from).
inline void import_from_and_bind(PyObject* m, PyObject* package, PyObject* name) {
    Ref source = Ref::steal(PyUnicode_FromFormat("from %U import %U", package, name));
    const char* text = PyUnicode_AsUTF8(source.get());
    if (!text) throw PyErrOccurred();
    Ref code = Ref::steal(Py_CompileStringObject(
        text, Ref::steal(PyModule_GetNameObject(m)).get(), Py_file_input, nullptr, -1));
    PyObject* globals = PyModule_GetDict(m);
    Ref::steal(PyEval_EvalCode(code.get(), globals, globals));
}

}  // namespace capi

namespace capi {

// The definition of a multi-phase module whose state is ObjectSlots<State>
// and whose Py_mod_exec is exec, made once.
template <class State, int (*exec)(PyObject*)>
PyObject* init_module(const char* name, const char* doc) {
    static PyModuleDef_Slot slots[] = {
        {Py_mod_exec, reinterpret_cast<void*>(exec)},
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
        {0, nullptr},
    };
    static PyModuleDef def = {
        PyModuleDef_HEAD_INIT,
        name,
        doc,
        sizeof(State),
        nullptr,
        slots,
        ObjectSlots<State>::traverse,
        ObjectSlots<State>::clear,
        ObjectSlots<State>::free,
    };
    return PyModuleDef_Init(&def);
}

}  // namespace capi
