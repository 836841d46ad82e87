// The one C++ exception of the binding layer: "a Python error is already set".
#pragma once

#include <Python.h>

#include <new>

namespace capi {

struct PyErrOccurred {};

// Returns a C API status that signals failure by a negative value, or throws.
inline int check(int status) {
    if (status < 0) throw PyErrOccurred();
    return status;
}

// Runs body at a C entry point: a C++ exception never crosses into C, and
// a failure always leaves a Python exception set.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const PyErrOccurred&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return nullptr;
}

template <class Body>
int guarded_status(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const PyErrOccurred&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return -1;
}

[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrOccurred();
}

}  // namespace capi
