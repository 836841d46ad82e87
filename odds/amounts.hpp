// Amounts as the interpreter holds them, turned into whole cents with the
// interpreter's own round, arithmetic and comparisons.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "refs.hpp"

namespace tervik::odds {

// Within this many cents a float keeps every whole cent apart with room for
// the rounding of a sum or difference of two amounts: each step of a run
// then lands on the float round(x, 2) gives for the whole cents.
constexpr std::int64_t kCentsLimit = std::int64_t{1} << 45;

bool is_int(PyObject* x);

// Only int and float: for them a balance is the float of its whole cents
// (or that int). Raises TypeError for any other type, ValueError for a
// float that is not finite.
void check_amount(PyObject* x, const char* name);

// A table maximum as passed: null for None, else the int or float itself,
// which only the interpreter's comparisons with stakes read (so an infinite
// maximum holds every stake and a NaN none). Raises TypeError otherwise.
PyObject* table_limit(PyObject* x);

// The built-in round, found by its interned name round_name, and the
// amounts of a run; `unsolvable` is raised for amounts too large to keep
// whole cents apart.
class Amounts {
public:
    Amounts(PyObject* round_name, PyObject* unsolvable);

    capi::Ref round2(const capi::Ref& x) const;

    // The balance of k cents: the float round(x, 2) gives for it, or its
    // int where the run's balance is one (the two compare alike).
    capi::Ref balance(std::int64_t k) const;

    // The whole cents of an amount, checked by the interpreter's own
    // equality; `unsolvable` when it holds none or too many.
    std::int64_t cents(const capi::Ref& amount) const;

    // The same, or nothing for an amount that is no whole number of cents.
    std::optional<std::int64_t> whole_cents(const capi::Ref& amount) const;

    // The least k of cents for which holds(k), holds being false below some
    // k and true from there on; searched out from near `near`.
    template <class Holds>
    std::int64_t least(const capi::Ref& near, Holds&& holds) const {
        std::int64_t lo = start_near(near), hi = lo;
        std::int64_t step = 1;
        if (holds(lo)) {
            do {
                hi = lo;
                lo = hi - step;
                step *= 2;
                if (lo < -kCentsLimit) out_of_range();
            } while (holds(lo));
        } else {
            do {
                lo = hi;
                hi = lo + step;
                step *= 2;
                if (hi > kCentsLimit) out_of_range();
            } while (!holds(hi));
        }
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (holds(mid) ? hi : lo) = mid;
        }
        return hi;
    }

    [[noreturn]] void out_of_range() const;

private:
    std::int64_t start_near(const capi::Ref& near) const;

    PyObject* unsolvable_;
    capi::Ref round_, hundred_, two_;
};

}  // namespace tervik::odds
