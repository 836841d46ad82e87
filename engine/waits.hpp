// The two waits of a live run ask again without pausing. Between two
// questions they still let Ctrl-C through, and they hand the interpreter
// lock over, so that the host's other threads (the one that writes the
// form file, the one that drives the table) keep running.
#pragma once

#include <Python.h>

#include "errors.hpp"

namespace tervik {

inline void between_questions() {
    capi::check(PyErr_CheckSignals());
    // Dropping the lock lets a thread that asked for it take it now.
    Py_BEGIN_ALLOW_THREADS
    Py_END_ALLOW_THREADS
}

}  // namespace tervik
