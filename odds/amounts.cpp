/*
 * Checks numbers passed in from Python and converts them between Python objects and 64-bit counts
 * of cents. An amount becomes cents by multiplying and rounding, and counts only if dividing back
 * gives an equal number. Amounts too large for this end in out_of_range, which raises the
 * exception type handed to the constructor; the search in least also takes its starting point from
 * here.
 */
#include "amounts.hpp"

#include <cmath>

#include "ops.hpp"

namespace tervik::odds {

using capi::Ref;

// Exact types only: a subclass of int could override the arithmetic relied on here. bool cannot be
// subclassed.
bool is_int(PyObject* x) { return PyLong_CheckExact(x) || PyBool_Check(x); }

void check_amount(PyObject* x, const char* name) {
    if (!is_int(x) && !PyFloat_CheckExact(x)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.200s", name,
                     Py_TYPE(x)->tp_name);
        throw capi::PyErrOccurred();
    }
    if (PyFloat_CheckExact(x) && !std::isfinite(PyFloat_AS_DOUBLE(x))) {
        PyErr_Format(PyExc_ValueError, "%s must be finite, not %R", name, x);
        throw capi::PyErrOccurred();
    }
}

PyObject* table_limit(PyObject* x) {
    if (x == Py_None) return nullptr;
    if (!is_int(x) && !PyFloat_CheckExact(x)) {
        PyErr_Format(PyExc_TypeError, "table_max must be None, an int or a float, not %.200s",
                     Py_TYPE(x)->tp_name);
        throw capi::PyErrOccurred();
    }
    return x;
}

Amounts::Amounts(PyObject* round_name, PyObject* unsolvable)
    : unsolvable_(unsolvable), hundred_(capi::integer(100)), two_(capi::integer(2)) {
    PyObject* round = PyDict_GetItemWithError(PyEval_GetBuiltins(), round_name);
    if (round == nullptr && PyErr_Occurred()) throw capi::PyErrOccurred();
    if (round == nullptr) capi::raise(PyExc_RuntimeError, "the built-in round is missing");
    // The dictionary lookup gives a borrowed reference, so round_ takes its own.
    round_ = Ref::own(round);
}

Ref Amounts::round2(const Ref& x) const { return capi::call(round_, x, two_); }

Ref Amounts::balance(std::int64_t k) const {
    return Ref::steal(PyNumber_TrueDivide(capi::integer(k).get(), hundred_.get()));
}

std::int64_t Amounts::cents(const Ref& amount) const {
    const std::optional<std::int64_t> k = whole_cents(amount);
    if (!k) out_of_range();
    return *k;
}

std::optional<std::int64_t> Amounts::whole_cents(const Ref& amount) const {
    // For 0.29 the product is 28.999999999999996, which rounds to 29, and 29 / 100 equals 0.29
    // again. For 0.125 the product 12.5 rounds to 12, and 0.12 differs, so the result is empty.
    Ref k = capi::call(round_, capi::mul(amount, hundred_));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(k.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw capi::PyErrOccurred();
    if (overflow != 0 || v < -kCentsLimit || v > kCentsLimit) out_of_range();
    if (!capi::compare(balance(v), amount, Py_EQ)) return std::nullopt;
    return v;
}

std::int64_t Amounts::start_near(const Ref& near) const {
    const double approx = PyFloat_AsDouble(near.get());
    if (approx == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        out_of_range();
    }
    // This must precede the cast, which is undefined for a double outside the int64 range.
    if (!std::isfinite(approx) || std::abs(approx) * 100 > static_cast<double>(kCentsLimit))
        out_of_range();
    return static_cast<std::int64_t>(std::floor(approx * 100));
}

void Amounts::out_of_range() const {
    PyErr_Format(unsolvable_, "amounts beyond %lld.%02lld cannot be solved exactly",
                 static_cast<long long>(kCentsLimit / 100),
                 static_cast<long long>(kCentsLimit % 100));
    throw capi::PyErrOccurred();
}

}  // namespace tervik::odds
