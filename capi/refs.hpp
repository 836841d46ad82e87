// Owning references to Python objects; a borrowed one is a plain PyObject*,
// valid for as long as its owner keeps it.
//
// Every function that can fail either returns a valid reference or throws
// PyErrOccurred with the Python error already set; nothing returns NULL.
#pragma once

#include <Python.h>

#include <utility>

#include "errors.hpp"

namespace capi {

// A strong reference, released on destruction (left alone by a thread that
// no longer holds the interpreter).
class Ref {
public:
    Ref() = default;
    ~Ref() {
        if (p_ && holds_interpreter()) Py_DECREF(p_);
    }

    // Takes over a new reference; throws if it is NULL (an error is set then).
    static Ref steal(PyObject* p) {
        if (p == nullptr) throw PyErrOccurred();
        return Ref(p);
    }
    // Takes over a new reference that may be NULL without an error.
    static Ref steal_or_null(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference to an object someone else owns.
    static Ref own(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller (to return it to the interpreter).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

}  // namespace capi
