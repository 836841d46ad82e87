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

// Whether this thread still holds the interpreter. A thread that the
// interpreter ends at shutdown unwinds after it lost the interpreter for
// good: the objects may be gone, and nothing may touch them then.
inline bool holds_interpreter() noexcept { return _PyThreadState_UncheckedGet() != nullptr; }

// Runs body at a C entry point: a C++ exception never crosses into C, and
// a failure always leaves a Python exception set.
//
// One unwind is passed on: the one that ends a thread the interpreter lets
// go at shutdown (glibc's pthread_exit unwinds it as abi::__forced_unwind,
// from the call that waited for the interpreter lock). It is no error and
// must go on up the thread's stack, so the entry points are not noexcept.
// It is told by the lost interpreter rather than caught by its type: it
// carries no C++ object to bind a reference to, and the test needs nothing
// of one platform.
template <class Body>
PyObject* guarded(Body&& body) {
    try {
        return body();
    } catch (const PyErrOccurred&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        if (!holds_interpreter()) throw;
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return nullptr;
}

// guarded for an entry point that answers 0 or -1
template <class Body>
int guarded_status(Body&& body) {
    return guarded([&]() -> PyObject* {
               body();
               return Py_None;  // only a mark of success, no reference
           }) ? 0 : -1;
}

[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrOccurred();
}

}  // namespace capi
