// The one C++ exception of the binding layer: "a Python error is already set".
#pragma once

#include <Python.h>

#include <cassert>
#include <new>
#include <type_traits>

namespace capi {

// Whether this thread still holds the interpreter. A thread that the
// interpreter ends at shutdown unwinds after it lost the interpreter for
// good: the objects may be gone, and nothing may touch them then.
inline bool holds_interpreter() noexcept { return _PyThreadState_UncheckedGet() != nullptr; }

// Thrown only with the error already set, which debug builds check where it
// is thrown (a `throw;` that passes one on makes no new one). Code that runs
// with the interpreter lock released may throw it for an error it set while
// it held the lock; that one is not checked.
struct PyErrOccurred {
    PyErrOccurred() noexcept { assert(!holds_interpreter() || PyErr_Occurred() != nullptr); }
};

// Returns a C API status that signals failure by a negative value, or throws.
inline int check(int status) {
    if (status < 0) throw PyErrOccurred();
    return status;
}

// Runs body at a C entry point: a C++ exception never crosses into C, and
// a failure always leaves a Python exception set. The entry point answers
// what body answers, or its failure value: NULL for an object, -1 for a
// status (a body that answers a status answers 0).
//
// One unwind is passed on: the one that ends a thread the interpreter lets
// go at shutdown (glibc's pthread_exit unwinds it as abi::__forced_unwind,
// from the call that waited for the interpreter lock). It is no error and
// must go on up the thread's stack, so the entry points are not noexcept.
// It is told by the lost interpreter rather than caught by its type: it
// carries no C++ object to bind a reference to, and the test needs nothing
// of one platform.
template <class Body>
auto guarded(Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    static_assert(std::is_same_v<Result, PyObject*> || std::is_same_v<Result, int>);
    try {
        return body();
    } catch (const PyErrOccurred&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        if (!holds_interpreter()) throw;
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    if constexpr (std::is_same_v<Result, int>)
        return -1;
    else
        return nullptr;
}

// Holds the error on its way while a destructor or a release callback runs
// Python code, which must start with no error set, and sets it again on the
// way out; what the code itself raises it must clear.
class PendingError {
public:
    PendingError() noexcept : error_(PyErr_GetRaisedException()) {}
    ~PendingError() { PyErr_SetRaisedException(error_); }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;

private:
    PyObject* error_;
};

[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrOccurred();
}

}  // namespace capi
