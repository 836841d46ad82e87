// Thin throwing wrappers over the object protocols, so that the typed code
// reads like the Python it stands for.
#pragma once

#include <Python.h>

#include <array>

#include "refs.hpp"

namespace capi {

inline PyObject* raw(PyObject* p) noexcept { return p; }
inline PyObject* raw(const Ref& r) noexcept { return r.get(); }

// callable(*args)
template <class F, class... Args>
Ref call(const F& callable, const Args&... args) {
    std::array<PyObject*, sizeof...(Args) + 1> argv{nullptr, raw(args)...};
    return Ref::steal(PyObject_Vectorcall(raw(callable), argv.data() + 1,
                                          sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                          nullptr));
}

// obj.name(*args), the attribute looked up at the moment of the call
template <class O, class... Args>
Ref call_method(const O& obj, PyObject* name, const Args&... args) {
    std::array<PyObject*, sizeof...(Args) + 1> argv{raw(obj), raw(args)...};
    return Ref::steal(PyObject_VectorcallMethod(
        name, argv.data(), (sizeof...(Args) + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

template <class O>
Ref getattr(const O& obj, PyObject* name) {
    return Ref::steal(PyObject_GetAttr(raw(obj), name));
}

inline Ref str(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }
inline Ref integer(long long value) { return Ref::steal(PyLong_FromLongLong(value)); }
inline Ref floating(double value) { return Ref::steal(PyFloat_FromDouble(value)); }

// [values...], a new list
template <class... Values>
Ref list_of(const Values&... values) {
    Ref list = Ref::steal(PyList_New(sizeof...(Values)));
    Py_ssize_t i = 0;
    ((PyList_SET_ITEM(list.get(), i++, Py_NewRef(raw(values)))), ...);
    return list;
}

template <class A, class B>
Ref add(const A& a, const B& b) { return Ref::steal(PyNumber_Add(raw(a), raw(b))); }
template <class A, class B>
Ref sub(const A& a, const B& b) { return Ref::steal(PyNumber_Subtract(raw(a), raw(b))); }
template <class A, class B>
Ref mul(const A& a, const B& b) { return Ref::steal(PyNumber_Multiply(raw(a), raw(b))); }
template <class A, class B>
Ref pow(const A& a, const B& b) { return Ref::steal(PyNumber_Power(raw(a), raw(b), Py_None)); }

template <class A>
bool truth(const A& a) { return check(PyObject_IsTrue(raw(a))) != 0; }

// The truth of `a <op> b` exactly as the operator gives it: no identity
// shortcut, unlike PyObject_RichCompareBool.
template <class A, class B>
bool compare(const A& a, const B& b, int op) {
    return truth(Ref::steal(PyObject_RichCompare(raw(a), raw(b), op)));
}

template <class C, class V>
bool contains(const C& container, const V& value) {
    return check(PySequence_Contains(raw(container), raw(value))) != 0;
}

namespace detail {

// A module global as a def of that module sees it: its namespace, then the
// built-ins; borrowed, NULL (no error set) when neither holds it.
inline PyObject* find_global(PyObject* module, PyObject* name) {
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (found == nullptr && !PyErr_Occurred())
        found = PyDict_GetItemWithError(PyEval_GetBuiltins(), name);
    if (found == nullptr && PyErr_Occurred()) throw PyErrOccurred();
    return found;
}

}  // namespace detail

// A module global as a def of that module sees it, else NameError.
inline Ref global(PyObject* module, PyObject* name) {
    if (PyObject* found = detail::find_global(module, name)) return Ref::own(found);
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    throw PyErrOccurred();
}

// print(text), the print the module's namespace sees; name is the interned "print"
template <class T>
void print(PyObject* module, PyObject* name, const T& text) {
    call(global(module, name), text);
}

}  // namespace capi
