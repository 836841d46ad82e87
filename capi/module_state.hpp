// Module state that is nothing but owned object pointers, and the imports
// a module binds at load time.
#pragma once

#include <Python.h>

#include <concepts>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "refs.hpp"

namespace capi {

// A module's interned names come from one list, NAMES(X, S): X(name) for a
// name that is a C++ identifier, S(field, "text") for one that is not (a
// keyword, a reserved dunder). The state declares their fields first, and
// their texts as `names`:
//     NAMES(CAPI_NAME_FIELD, CAPI_SPELLED_FIELD)
//     ...
//     static constexpr const char* names[] = {NAMES(CAPI_NAME_TEXT, CAPI_SPELLED_TEXT)};
#define CAPI_NAME_FIELD(name) PyObject* name;
#define CAPI_SPELLED_FIELD(field, text) PyObject* field;
#define CAPI_NAME_TEXT(name) #name,
#define CAPI_SPELLED_TEXT(field, text) text,

namespace detail {

// Converts to PyObject* and to nothing else, not even by a standard
// conversion after it (to bool, to void*).
struct OnlyObject {
    template <class T>
        requires std::same_as<T, PyObject*>
    operator T() const noexcept;
};

template <class State, std::size_t... I>
constexpr bool made_of_objects(std::index_sequence<I...>) {
    return requires { State{(void(I), OnlyObject{})...}; };
}

}  // namespace detail

// A state that is nothing but PyObject* fields (nested structs of them
// included), so that it can be walked as an array: standard layout, a whole
// number of pointers in size, and every one of those pointers a field that
// takes a PyObject* in aggregate initialisation. A field of any other type
// (an int, a bool, a Ref, another pointer) breaks one of the three.
template <class State>
concept ObjectState =
    std::is_standard_layout_v<State> && sizeof(State) % sizeof(PyObject*) == 0 &&
    detail::made_of_objects<State>(std::make_index_sequence<sizeof(State) / sizeof(PyObject*)>{});

// Interns State::names into the state's leading fields, in order.
template <ObjectState State>
void intern_names(State& st) {
    constexpr std::size_t count = std::size(State::names);
    static_assert(count * sizeof(PyObject*) <= sizeof(State));
    PyObject** fields = reinterpret_cast<PyObject**>(&st);
    for (std::size_t i = 0; i < count; ++i)
        fields[i] = Ref::steal(PyUnicode_InternFromString(State::names[i])).release();
}

// traverse, clear and free for a module whose state is a struct of owned
// PyObject* and nothing else, walked as an array.
template <ObjectState State>
struct ObjectSlots {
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

// import name, as a function of the module runs it: the built-in
// __import__, level 0, with the module's namespace as the importer's
// globals, whatever the module's own globals have been rebound to.
inline Ref import_via_builtin(PyObject* m, PyObject* name) {
    PyObject* import_func = PyDict_GetItemString(PyEval_GetBuiltins(), "__import__");
    if (import_func == nullptr) raise(PyExc_ImportError, "__import__ not found");
    return Ref::steal(PyObject_CallFunctionObjArgs(import_func, name, PyModule_GetDict(m), Py_None,
                                                   Py_None, Ref::steal(PyLong_FromLong(0)).get(),
                                                   nullptr));
}

// import name, at module level: the module bound as a global of m
inline void import_and_bind(PyObject* m, PyObject* name) {
    Ref module = import_via_builtin(m, name);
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
