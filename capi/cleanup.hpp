// Clean-up that runs while an error is on its way, with the chaining of the
// interpreter's `finally` and `except` blocks.
#pragma once

#include <Python.h>

#include "ops.hpp"

namespace capi {

// Runs cleanup while an error is on its way, then raises it again. An error
// of cleanup itself becomes the error, the first its context, as in a
// `finally` block.
template <class Cleanup>
[[noreturn]] void rethrow_after(Cleanup&& cleanup) {
    PyObject* error = PyErr_GetRaisedException();
    try {
        cleanup();
    } catch (const PyErrOccurred&) {
        PyObject* later = PyErr_GetRaisedException();
        PyException_SetContext(later, error);
        PyErr_SetRaisedException(later);
        throw;
    }
    PyErr_SetRaisedException(error);
    throw PyErrOccurred();
}

// try: return body() / finally: file.close(), with close the interned "close"
template <class Body>
auto closing(const Ref& file, PyObject* close, Body&& body) {
    try {
        auto result = body();
        call_method(file, close);
        return result;
    } catch (const PyErrOccurred&) {
        rethrow_after([&] { call_method(file, close); });
    }
}

}  // namespace capi
