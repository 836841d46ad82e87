// The refusals of settings under which a run could never end, with the
// engine's own round for the ones that round.
#pragma once

#include <Python.h>

#include "money.hpp"
#include "run_refusals.hpp"

namespace tervik {

inline void refuse_unmovable_balance(PyObject* module, PyObject* balance, PyObject* stake) {
    refuse_unmovable_balance(balance, stake,
                             [&](PyObject* x) { return builtin_round2(module, x); });
}

}  // namespace tervik
