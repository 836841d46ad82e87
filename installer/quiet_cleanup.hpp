// Clean-up on the way out of a destructor.
#pragma once

#include <Python.h>

#include "errors.hpp"

namespace installer {

// Runs action with the error being raised, if any, set aside; what action
// raises is dropped, so the first error stays the error. A thread that has
// lost the interpreter at shutdown runs nothing: it may touch no object.
template <class Action>
void quiet_cleanup(Action&& action) {
    if (!capi::holds_interpreter()) return;
    PyObject* error = PyErr_GetRaisedException();
    try {
        action();
    } catch (const capi::PyErrOccurred&) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(error);
}

}  // namespace installer
