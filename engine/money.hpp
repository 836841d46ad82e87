// Money arithmetic on the interpreter's numbers, exactly as the strategy
// writes it, for every number type a caller may pass.
//
// Exact ints and floats take shortcuts that give what the interpreter's own
// operators give, as CPython 3.12 defines them (Objects/floatobject.c,
// longobject.c, bltinmodule.c): two floats are added, subtracted and
// compared as C doubles, the result a new float; the built-in round(x, 2)
// looks __round__ up on the type and calls it, which for a float is
// float.__round__(x, 2) and for an int gives x itself. Any other type, or a
// round rebound in the module's namespace or the built-ins, goes through the
// interpreter's objects.
#pragma once

#include <Python.h>

#include <cstdint>

#include "lookups.hpp"
#include "ops.hpp"
#include "progression.hpp"
#include "state.hpp"

namespace tervik {

namespace detail {

inline bool floats(PyObject* a, PyObject* b) {
    return PyFloat_CheckExact(a) && PyFloat_CheckExact(b);
}

}  // namespace detail

// a + b
inline capi::Ref plus(PyObject* a, PyObject* b) {
    if (detail::floats(a, b)) return capi::floating(PyFloat_AS_DOUBLE(a) + PyFloat_AS_DOUBLE(b));
    return capi::add(a, b);
}

// a - b
inline capi::Ref minus(PyObject* a, PyObject* b) {
    if (detail::floats(a, b)) return capi::floating(PyFloat_AS_DOUBLE(a) - PyFloat_AS_DOUBLE(b));
    return capi::sub(a, b);
}

// 2 * a: the int 2 meets a float as 2.0, which doubles it exactly
inline capi::Ref twice(PyObject* a) {
    if (PyFloat_CheckExact(a)) return capi::floating(2.0 * PyFloat_AS_DOUBLE(a));
    return capi::mul(capi::integer(2), a);
}

// 0.5 * a: the half stake a zero gives back at la partage
inline capi::Ref half(PyObject* a) {
    if (PyFloat_CheckExact(a)) return capi::floating(0.5 * PyFloat_AS_DOUBLE(a));
    return capi::mul(capi::floating(0.5), a);
}

// The truth of a < b, a >= b
inline bool below(PyObject* a, PyObject* b) {
    if (detail::floats(a, b)) return PyFloat_AS_DOUBLE(a) < PyFloat_AS_DOUBLE(b);
    return capi::compare(a, b, Py_LT);
}
inline bool at_least(PyObject* a, PyObject* b) {
    if (detail::floats(a, b)) return PyFloat_AS_DOUBLE(a) >= PyFloat_AS_DOUBLE(b);
    return capi::compare(a, b, Py_GE);
}

// round(x, 2) by the interpreter's built-in round, as taken at load
inline capi::Ref builtin_round2(PyObject* module, PyObject* x) {
    const State& st = state(module);
    if (PyLong_CheckExact(x)) return capi::Ref::own(x);
    if (PyFloat_CheckExact(x)) return capi::call(st.float_round, x, capi::integer(2));
    return capi::call(st.builtin_round, x, capi::integer(2));
}

// round(x, 2), the built-in as the module's namespace sees it
inline capi::Ref round2(const lookups::Scope& names, PyObject* x) {
    PyObject* round = names.find(lookups::round);
    if (round && round == state(names.module()).builtin_round)
        return builtin_round2(names.module(), x);
    return capi::call(names.global(lookups::round), x, capi::integer(2));
}
inline capi::Ref round2(PyObject* module, PyObject* x) { return round2(lookups::Scope(module), x); }

// round(3 ** (counter // 4) * base_unit, 2), with the unrounded base unit
inline capi::Ref stake(const lookups::Scope& names, std::int64_t counter, PyObject* base_unit) {
    const std::int64_t level = progression::level(counter);
    capi::Ref factor;
    if (level < 40) {  // 3 ** 39 < 2 ** 63
        std::int64_t power = 1;
        for (std::int64_t i = 0; i < level; ++i) power *= 3;
        factor = capi::integer(power);
    } else {
        factor = capi::pow(capi::integer(3), capi::integer(level));
    }
    return round2(names, capi::mul(factor, base_unit).get());
}
inline capi::Ref stake(PyObject* module, std::int64_t counter, PyObject* base_unit) {
    return stake(lookups::Scope(module), counter, base_unit);
}

// The loss-side bound: initial_balance - max_loss + bet_amount, left to right
inline capi::Ref loss_floor(PyObject* initial_balance, PyObject* max_loss, PyObject* bet_amount) {
    return plus(minus(initial_balance, max_loss).get(), bet_amount);
}

}  // namespace tervik
