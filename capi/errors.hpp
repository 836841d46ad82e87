// The one C++ exception of the binding layer: "a Python error is already set".
#pragma once

#include <Python.h>

#include <new>

#if defined(__GLIBCXX__)
#include <cxxabi.h>  // abi::__forced_unwind
#endif

namespace capi {

struct PyErrOccurred {};

// Returns a C API status that signals failure by a negative value, or throws.
inline int check(int status) {
    if (status < 0) throw PyErrOccurred();
    return status;
}

// Runs body at a C entry point: a C++ exception never crosses into C, and
// a failure always leaves a Python exception set.
//
// One unwind is let through: the forced unwind by which glibc's pthread_exit
// ends a thread. The interpreter ends a daemon thread so at shutdown, from
// whatever call was waiting for the interpreter lock; it is no error, and it
// must go on up the thread's stack. The entry points are therefore not
// noexcept, and nothing on the way may touch an object (see Ref).
template <class Body>
PyObject* guarded(Body&& body) {
    try {
        return body();
    } catch (const PyErrOccurred&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
#if defined(__GLIBCXX__)
    catch (abi::__forced_unwind&) {
        throw;
    }
#endif
    catch (...) {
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
