// Binds METH_FASTCALL | METH_KEYWORDS arguments as a Python def of the same
// signature would, with the TypeError texts CPython 3.12 gives for it.
#pragma once

#include <Python.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "errors.hpp"
#include "refs.hpp"

namespace capi {

struct Signature {
    const char* function;             // the name used in messages
    std::span<PyObject* const> names;  // interned parameter names, in order
    Py_ssize_t positional_only;       // how many leading names are positional-only
    Py_ssize_t required;              // how many leading names have no default
};

namespace detail {

inline std::string quoted(PyObject* name) {
    return std::string("'") + PyUnicode_AsUTF8(name) + "'";
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
inline std::string name_list(const std::vector<PyObject*>& names) {
    std::string text;
    const size_t n = names.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) text += (n == 2) ? " and " : (i + 1 == n ? ", and " : ", ");
        text += quoted(names[i]);
    }
    return text;
}

// Index of a keyword among the parameters that accept keywords, or -1.
inline Py_ssize_t keyword_index(const Signature& sig, PyObject* keyword) {
    const Py_ssize_t total = static_cast<Py_ssize_t>(sig.names.size());
    for (Py_ssize_t j = sig.positional_only; j < total; ++j)
        if (sig.names[j] == keyword) return j;
    for (Py_ssize_t j = sig.positional_only; j < total; ++j)
        if (check(PyObject_RichCompareBool(keyword, sig.names[j], Py_EQ))) return j;
    return -1;
}

[[noreturn]] inline void positional_only_as_keyword(const Signature& sig,
                                                    const std::vector<PyObject*>& hits) {
    std::string joined;
    for (PyObject* name : hits) {
        if (!joined.empty()) joined += ", ";
        joined += PyUnicode_AsUTF8(name);
    }
    PyErr_Format(PyExc_TypeError,
                 "%s() got some positional-only arguments passed as keyword arguments: '%s'",
                 sig.function, joined.c_str());
    throw PyErrOccurred();
}

inline std::vector<PyObject*> positional_only_hits(const Signature& sig, PyObject* kwnames) {
    std::vector<PyObject*> hits;
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < sig.positional_only; ++k) {
        for (Py_ssize_t k2 = 0; k2 < nkw; ++k2) {
            PyObject* kw = PyTuple_GET_ITEM(kwnames, k2);
            if (kw == sig.names[k] || check(PyObject_RichCompareBool(sig.names[k], kw, Py_EQ))) {
                hits.push_back(sig.names[k]);
                break;
            }
        }
    }
    return hits;
}

}  // namespace detail

// Fills out[0 .. names.size()) with borrowed references to the arguments;
// a parameter with a default that no argument is given for is left NULL.
inline void bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames, PyObject** out) {
    const Py_ssize_t total = static_cast<Py_ssize_t>(sig.names.size());
    for (Py_ssize_t i = 0; i < total; ++i) out[i] = i < nargs ? args[i] : nullptr;

    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", sig.function);
            throw PyErrOccurred();
        }
        const Py_ssize_t j = detail::keyword_index(sig, keyword);
        if (j < 0) {
            if (sig.positional_only > 0) {
                auto hits = detail::positional_only_hits(sig, kwnames);
                if (!hits.empty()) detail::positional_only_as_keyword(sig, hits);
            }
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                         sig.function, keyword);
            throw PyErrOccurred();
        }
        if (out[j] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%S'",
                         sig.function, keyword);
            throw PyErrOccurred();
        }
        out[j] = args[nargs + k];
    }

    if (nargs > total) {
        const std::string takes =
            sig.required < total ? "from " + std::to_string(sig.required) + " to " +
                                       std::to_string(total) + " positional arguments"
                                 : std::to_string(total) + " positional argument" +
                                       (total == 1 ? "" : "s");
        PyErr_Format(PyExc_TypeError, "%s() takes %s but %zd %s given", sig.function,
                     takes.c_str(), nargs, nargs == 1 ? "was" : "were");
        throw PyErrOccurred();
    }

    std::vector<PyObject*> missing;
    for (Py_ssize_t i = 0; i < sig.required; ++i)
        if (out[i] == nullptr) missing.push_back(sig.names[i]);
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%s() missing %zd required positional argument%s: %s",
                     sig.function, static_cast<Py_ssize_t>(missing.size()),
                     missing.size() == 1 ? "" : "s", detail::name_list(missing).c_str());
        throw PyErrOccurred();
    }
}

// An argument as PyArg_Parse's "p" takes it, or `otherwise` when it was
// left to its default (NULL).
inline bool truth_or(PyObject* argument, bool otherwise) {
    return argument ? check(PyObject_IsTrue(argument)) != 0 : otherwise;
}

// An argument as PyArg_Parse's "n" takes it (an index that fits a
// Py_ssize_t), or `otherwise` when it was left to its default.
inline Py_ssize_t ssize_or(PyObject* argument, Py_ssize_t otherwise) {
    if (argument == nullptr) return otherwise;
    const Ref index = Ref::steal(PyNumber_Index(argument));
    const Py_ssize_t value = PyLong_AsSsize_t(index.get());
    if (value == -1 && PyErr_Occurred()) throw PyErrOccurred();
    return value;
}

}  // namespace capi
