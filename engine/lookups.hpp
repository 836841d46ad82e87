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

struct Cache;

// The lookups made for one call of an entry point. The caller's frame, and
// with it the built-ins a lookup sees, stays the same for the whole call
// (Python code it runs meanwhile has returned before the next lookup), so
// they are told apart from the watched ones once.
class Scope {
public:
    explicit Scope(PyObject* module);

    PyObject* module() const { return module_; }
    // The global, borrowed, or NULL (no error set) when neither dict holds
    // it. Valid only until Python code runs next.
    PyObject* find(Name name) const;
    // The global, or NameError.
    capi::Ref global(Name name) const;

private:
    PyObject* module_;
    Cache* cache_;  // NULL: every lookup goes to the dicts
};

inline PyObject* find(PyObject* module, Name name) { return Scope(module).find(name); }
inline capi::Ref global(PyObject* module, Name name) { return Scope(module).global(name); }

}  // namespace tervik::lookups
