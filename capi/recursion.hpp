// A C function that Python code can call back into counts against the
// interpreter's recursion limit for as long as it runs, so that a cycle
// through Python code ends in RecursionError, not in a stack overflow.
#pragma once

#include <Python.h>

#include "errors.hpp"

namespace capi {

class RecursionGuard {
public:
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while calling a Python object")) throw PyErrOccurred();
    }
    // A thread ended at shutdown has no thread state left to count on.
    ~RecursionGuard() {
        if (holds_interpreter()) Py_LeaveRecursiveCall();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

}  // namespace capi
