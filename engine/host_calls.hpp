// Reaching the host: every operation is looked up on Velbrin, itself looked
// up in the module's namespace, at the moment it is used.
#pragma once

#include <Python.h>

#include "ops.hpp"
#include "state.hpp"

namespace tervik {

// Velbrin.operation, without calling it
inline capi::Ref host_operation(PyObject* module, PyObject* operation) {
    return capi::getattr(capi::global(module, state(module).Velbrin), operation);
}

// Velbrin.operation(*args)
template <class... Args>
capi::Ref host(PyObject* module, PyObject* operation, const Args&... args) {
    return capi::call_method(capi::global(module, state(module).Velbrin), operation, args...);
}

}  // namespace tervik
