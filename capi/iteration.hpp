// Iteration as the interpreter's `for` and tuple unpacking do it.
#pragma once

#include <Python.h>

#include <utility>

#include "refs.hpp"

namespace capi {

namespace detail {

// for item in iterable: if stop(item): break; whether it stopped
template <class Stop>
bool iterate_until(PyObject* iterable, Stop&& stop) {
    Ref iterator = Ref::steal(PyObject_GetIter(iterable));
    while (Ref item = Ref::steal_or_null(PyIter_Next(iterator.get())))
        if (stop(item)) return true;
    if (PyErr_Occurred()) throw PyErrOccurred();
    return false;
}

}  // namespace detail

// for item in iterable: body(item)
template <class Body>
void for_each(PyObject* iterable, Body&& body) {
    detail::iterate_until(iterable, [&](const Ref& item) {
        body(item);
        return false;
    });
}

// any(holds(item) for item in iterable), which stops at the first that holds
template <class Holds>
bool any(PyObject* iterable, Holds&& holds) {
    return detail::iterate_until(iterable, [&](const Ref& item) { return holds(item); });
}

// a, b = value, with the errors and texts of CPython 3.12
inline std::pair<Ref, Ref> unpack2(PyObject* value) {
    PyObject* it = PyObject_GetIter(value);
    if (it == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(value)->tp_iter == nullptr &&
            !PySequence_Check(value))
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(value)->tp_name);
        throw PyErrOccurred();
    }
    Ref iterator = Ref::steal(it);
    Ref items[2];
    for (int i = 0; i < 2; ++i) {
        items[i] = Ref::steal_or_null(PyIter_Next(iterator.get()));
        if (!items[i]) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)",
                             i);
            throw PyErrOccurred();
        }
    }
    if (Ref::steal_or_null(PyIter_Next(iterator.get())))
        raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (PyErr_Occurred()) throw PyErrOccurred();
    return {std::move(items[0]), std::move(items[1])};
}

}  // namespace capi
