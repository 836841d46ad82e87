// The settings under which a run could never end, refused with ValueError
// in this order, before any draw, any call into the host and any solve: by
// Tervik, which plays the runs, and by Tervik_Odds, which solves them, in
// the same words. The roundings they make beyond a run's own are the
// interpreter's round itself, passed in as round2(x) = round(x, 2), so that
// a round rebound in a module's namespace sees only the calls a run makes.
#pragma once

#include <Python.h>

#include <cmath>

#include "ops.hpp"

namespace tervik {

// A base unit of zero or less: the stakes never grow the balance.
inline void refuse_nonpositive_base_unit(PyObject* base_unit) {
    if (capi::compare(base_unit, capi::integer(0), Py_LE))
        capi::raise(PyExc_ValueError, "base_unit must be greater than 0");
}

// The rounded stake, round(base_unit, 2), is nothing: no bet moves the balance.
inline void refuse_stake_of_nothing(PyObject* stake) {
    if (capi::compare(stake, capi::integer(0), Py_LE))
        capi::raise(PyExc_ValueError, "base_unit must round to at least 0.01");
}

namespace detail {

inline bool int_or_float(PyObject* x) { return PyLong_CheckExact(x) || PyFloat_CheckExact(x); }

// An int meets a float as a float. One too large for a float cannot: the
// run's own arithmetic raises OverflowError for it, as it always has.
inline bool meets_as_float(PyObject* x, PyObject* other) {
    if (!PyLong_CheckExact(x) || !PyFloat_CheckExact(other)) return true;
    if (PyLong_AsDouble(x) != -1.0 || !PyErr_Occurred()) return true;
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw capi::PyErrOccurred();
    PyErr_Clear();
    return false;
}

}  // namespace detail

// The rounded balance is so large a float that the rounded stake cannot move
// it: round(balance + stake, 2) or round(balance - stake, 2) gives it back.
// Only exact ints and floats, and a finite balance, are judged; ints alone
// always move. round2(x) gives round(x, 2) as a capi::Ref.
template <class Round2>
void refuse_unmovable_balance(PyObject* balance, PyObject* stake, const Round2& round2) {
    if (!detail::int_or_float(balance) || !detail::int_or_float(stake)) return;
    if (PyLong_CheckExact(balance) && PyLong_CheckExact(stake)) return;  // a stake of 1 or more
    if (PyFloat_CheckExact(balance) && !std::isfinite(PyFloat_AS_DOUBLE(balance))) return;
    // Below 2**41 doubles lie at most 2**-12 apart, far closer than the 0.01
    // or more that a stake which passed the refusals above adds or takes
    // away (or it is nan or inf, which never gives the balance back): a
    // balance below 2**40 always moves, as the roundings below would find.
    if (PyFloat_CheckExact(balance) && std::fabs(PyFloat_AS_DOUBLE(balance)) < 0x1p40) return;
    if (!detail::meets_as_float(balance, stake) || !detail::meets_as_float(stake, balance)) return;
    const auto gives_back = [&](const capi::Ref& moved) {
        return capi::compare(round2(moved.get()), balance, Py_EQ);
    };
    if (gives_back(capi::add(balance, stake)) || gives_back(capi::sub(balance, stake)))
        capi::raise(PyExc_ValueError, "initial_balance is too large for the stake to change it");
}

}  // namespace tervik
