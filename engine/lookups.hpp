// The module's globals that the runs use on every spin, found as a def of
// the module finds them (its namespace, then the built-ins) at the moment of
// use, but looked up in the dicts only after either of them has changed.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace tervik::lookups {

enum Name : int { round, range, random, Tervik_Simulator, kNames };

// Starts watching the module's namespace and the built-ins it sees now;
// run once at load, after the module's names are bound.
void install(PyObject* module);

// The global, borrowed, or NULL (no error set) when neither dict holds it.
// Valid only until Python code runs next.
PyObject* find(PyObject* module, Name name);

// The global, or NameError.
capi::Ref global(PyObject* module, Name name);

}  // namespace tervik::lookups
