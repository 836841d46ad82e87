// An action whose failure of one kind is an answer rather than an error.
#pragma once

#include <Python.h>

#include "errors.hpp"

namespace installer {

// Runs action: true if it completes, false if it raises error_kind, which
// is then cleared. Any other error goes on.
template <class Action>
bool completes(PyObject* error_kind, Action&& action) {
    try {
        action();
        return true;
    } catch (const capi::PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(error_kind)) throw;
        PyErr_Clear();
        return false;
    }
}

}  // namespace installer
