// The generic simulated run: the interpreter's own objects and operations,
// for any number types, and for a run the native path hands over.
#pragma once

#include <Python.h>

#include "exact_run.hpp"
#include "refs.hpp"

namespace tervik {

// Tervik_Simulator the generic way from the start.
capi::Ref start_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                        PyObject* goal, PyObject* max_loss);

// Goes on the generic way with a run the native path handed over.
capi::Ref resume_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                         PyObject* goal, PyObject* max_loss, const exact::Run& run,
                         bool hundredths);

// "yes" or "no" for a run the native path finished.
capi::Ref answer(PyObject* module, exact::End end);

}  // namespace tervik
