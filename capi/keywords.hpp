// Calls that pass keyword arguments.
#pragma once

#include <Python.h>

#include <array>

#include "ops.hpp"

namespace capi {

// obj.name(...): the trailing len(kwnames) arguments go by the names in kwnames
template <class O, class... Args>
Ref call_method_kw(const O& obj, PyObject* name, PyObject* kwnames, const Args&... args) {
    std::array<PyObject*, sizeof...(Args) + 1> argv{raw(obj), raw(args)...};
    const size_t positional = argv.size() - static_cast<size_t>(PyTuple_GET_SIZE(kwnames));
    return Ref::steal(PyObject_VectorcallMethod(name, argv.data(), positional, kwnames));
}

inline Ref kwnames(PyObject* name) { return Ref::steal(PyTuple_Pack(1, name)); }

}  // namespace capi
