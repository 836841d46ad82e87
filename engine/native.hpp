// The native simulation: the exact integer model of a run on MT19937, taken
// only while it is certain to give what the generic run would give, with the
// default generator's state read from it once and written back.
#pragma once

#include <Python.h>

#include <optional>

#include "exact_run.hpp"
#include "generator_state.hpp"
#include "lookups.hpp"
#include "refs.hpp"

namespace tervik::native {

// Takes the originals the native path compares against; run once at load.
// A random module that does not look like the standard one leaves the
// native path off for good.
void capture_originals(PyObject* module);

// Plans a run when the arguments are plain ints or floats in range.
bool plan(exact::Plan& p, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
          PyObject* max_loss);

// round and range as the module's namespace resolves them are still the
// built-ins (all a run that ends before its first spin uses).
bool pristine_builtins(const lookups::Scope& names);

// The default generator when randint(0, 36), round and range are all still
// the originals (and, for_percentage, Tervik_Simulator the module's own);
// NULL otherwise. Borrowed. What the check finds is kept until a dict it
// read changes; the rest, which no dict shows, is checked on every call.
PyObject* pristine_generator(const lookups::Scope& names, bool for_percentage);

// What randint(0, 36) gives, read straight from the generator's words, when
// randint, as looked up, would run the original code on an exact
// random.Random whose state is read in place; nothing otherwise, and then
// nothing has been drawn.
std::optional<unsigned> draw(PyObject* module, PyObject* randint);

// Plays runs natively on the default generator until a run ends or must go
// on the generic way. Writes the generator back on every way out. The plan
// grows as the runs reach new levels.
class Runs {
public:
    Runs(PyObject* module, exact::Plan& plan, bool for_percentage, PyObject* generator);
    ~Runs();
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    // yes or no; generic when the run must go on the generic way from `run`
    // (the generator is written back then).
    exact::End play(exact::Run& run);
    // Writes the generator back (throws if that fails).
    void finish();

private:
    PyObject* module_;
    exact::Plan& plan_;
    bool for_percentage_;
    std::optional<Lease> lease_;
    int refills_;
};

}  // namespace tervik::native
