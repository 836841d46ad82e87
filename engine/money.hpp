// Money arithmetic on the interpreter's numbers, exactly as the strategy
// writes it, for every number type a caller may pass.
#pragma once

#include <Python.h>

#include <cstdint>

#include "ops.hpp"
#include "progression.hpp"
#include "state.hpp"

namespace tervik {

// round(x, 2), the built-in as the module's namespace sees it
inline capi::Ref round2(PyObject* module, PyObject* x) {
    return capi::call(capi::global(module, state(module).round), x, capi::integer(2));
}

// round(3 ** (counter // 4) * base_unit, 2), with the unrounded base unit
inline capi::Ref stake(PyObject* module, std::int64_t counter, PyObject* base_unit) {
    auto factor = capi::pow(capi::integer(3), capi::integer(progression::level(counter)));
    return round2(module, capi::mul(factor, base_unit).get());
}

// The loss-side bound: initial_balance - max_loss + bet_amount, left to right
inline capi::Ref loss_floor(PyObject* initial_balance, PyObject* max_loss, PyObject* bet_amount) {
    return capi::add(capi::sub(initial_balance, max_loss), bet_amount);
}

}  // namespace tervik
