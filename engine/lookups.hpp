// The module's globals that the runs use on every spin, found as a def of
// the module finds them (its namespace, then the built-ins) at the moment of
// use, but looked up in the dicts only after either of them has changed.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "refs.hpp"

namespace tervik {
struct State;
}

namespace tervik::lookups {

enum Name : int { round, range, random, Tervik_Simulator, kNames };

// Starts watching the module's namespace and the built-ins it sees now;
// run once at load, after the module's names are bound.
void install(PyObject* module);

struct Cache;

// What the native path found to hold of the default generator, kept while
// no watched dict changes. The generator's type and its version tag, and its
// own dict, are what no watched dict shows: the finding names them, and its
// user checks them, with all else no dict holds, on every use.
struct Finding {
    PyObject* generator;  // borrowed: held by the random module's watched dict
    PyTypeObject* type;   // compared, never used, unless still the generator's
    unsigned int version;
    PyObject* own_dict;  // compared, never used: watched, so any change to it counts
    bool simulator;      // Tervik_Simulator was the module's own
};

// The lookups made for one call of an entry point. The caller's frame, and
// with it the built-ins a lookup sees, stays the same for the whole call
// (Python code it runs meanwhile has returned before the next lookup), so
// they are told apart from the watched ones once.
class Scope {
public:
    explicit Scope(PyObject* module);

    PyObject* module() const { return module_; }
    const State& state() const { return *state_; }
    // The global, borrowed, or NULL (no error set) when neither dict holds
    // it. Valid only until Python code runs next.
    PyObject* find(Name name) const;
    // The global, or NameError.
    capi::Ref global(Name name) const;

    // The count of changes to the watched dicts, when they are watched: a
    // check that began at a count, and found it unchanged at its end, may be
    // kept as found at that count.
    std::optional<std::uint64_t> count() const;
    // Watches one more dict: a change to it counts from then on. False when
    // nothing is watched.
    bool watch(PyObject* dict) const;
    // The finding kept at the current count, if there is one.
    const Finding* finding() const;
    void keep(const Finding& found, std::uint64_t at) const;

private:
    PyObject* module_;
    const State* state_;
    Cache* cache_;  // NULL: every lookup goes to the dicts
};

inline PyObject* find(PyObject* module, Name name) { return Scope(module).find(name); }
inline capi::Ref global(PyObject* module, Name name) { return Scope(module).global(name); }

}  // namespace tervik::lookups
