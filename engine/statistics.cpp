// The success percentage of a base unit and the search for the best one.
#include <cstdint>
#include <memory>
#include <optional>

#include "functions.hpp"
#include "generic_run.hpp"
#include "lookups.hpp"
#include "money.hpp"
#include "iteration.hpp"
#include "native.hpp"

namespace tervik {

using capi::Ref;

namespace {

// Counts are 64-bit on every platform: a rebound range may yield any number
// of runs.
constexpr std::int64_t kRepetitions = 1000;

void announce(PyObject* module, const char* line) {
    capi::print(module, state(module).print, capi::str(line));
}

// One run by the Tervik_Simulator the namespace holds: 1 if it answered "yes".
// The module's own is played the generic way without the call: both callers
// have found the native way closed, and the call would only bind the same
// four arguments and look again.
std::int64_t generic_success(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                             PyObject* goal, PyObject* max_loss) {
    const State& st = state(module);
    Ref simulator = lookups::global(module, lookups::Tervik_Simulator);
    Ref answer = simulator.get() == st.originals.simulator
                     ? start_generic(module, base_unit, initial_balance, goal, max_loss)
                     : capi::call(simulator, base_unit, initial_balance, goal, max_loss);
    return capi::compare(answer, st.yes, Py_EQ) ? 1 : 0;
}

// round(result * 100 / repetition, 2): both integers, so true division gives a float
Ref share(PyObject* module, std::int64_t successes) {
    const double percent = static_cast<double>(successes * 100) / kRepetitions;
    return round2(module, capi::floating(percent).get());
}

}  // namespace

capi::Ref tervik_percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                            PyObject* goal, PyObject* max_loss, PyObject* /*username*/,
                            PyObject* already_checked) {
    const State& st = state(module);
    if (!capi::truth(already_checked))
        announce(module, "Please wait while calculating the probability ...");
    std::int64_t successes = 0;
    // for _ in range(repetition): the built-in range gives the 1000 runs below;
    // a rebound one is called and its items are the runs.
    Ref range = capi::global(module, st.range);
    if (range.get() != reinterpret_cast<PyObject*>(&PyRange_Type)) {
        capi::for_each(capi::call(range, capi::integer(kRepetitions)).get(), [&](const Ref&) {
            successes += generic_success(module, base_unit, initial_balance, goal, max_loss);
        });
        return share(module, successes);
    }
    std::int64_t runs = 0;
    // On the heap: generic runs call Python code, which may call back.
    const auto plan_storage = std::make_unique<exact::Plan>();
    exact::Plan& plan = *plan_storage;
    const bool planned = native::plan(plan, base_unit, initial_balance, goal, max_loss);
    std::optional<exact::Run> handed_over;  // a run the native path could not finish
    while (runs < kRepetitions) {
        if (handed_over) {
            Ref answer = resume_generic(module, base_unit, initial_balance, goal, max_loss,
                                        *handed_over, plan.hundredths);
            handed_over.reset();
            successes += answer.get() == st.yes;
            ++runs;
        } else if (PyObject* generator =
                       planned ? native::pristine_generator(lookups::Scope(module), true)
                               : nullptr) {
            native::Runs native_runs(module, plan, true, generator);
            while (runs < kRepetitions) {
                exact::Run run = exact::start(plan);
                const exact::End end = native_runs.play(run);
                if (end == exact::End::generic) {
                    handed_over = run;
                    break;
                }
                successes += end == exact::End::yes;
                ++runs;
            }
            native_runs.finish();
        } else {
            successes += generic_success(module, base_unit, initial_balance, goal, max_loss);
            ++runs;
        }
    }
    return share(module, successes);
}

capi::Ref tervik_optimal_base_unit(PyObject* module, PyObject* casino, PyObject* table,
                                   PyObject* currency, PyObject* initial_balance, PyObject* goal,
                                   PyObject* max_loss, PyObject* username) {
    const State& st = state(module);
    announce(module, "Please wait while calculating the optimal base unit ...");
    Ref percentages = Ref::steal(PyList_New(0));
    Ref base_units = capi::call_method(capi::global(module, st.Velbrin), st.get_base_units,
                                       casino, table, currency);
    capi::for_each(base_units.get(), [&](const Ref& candidate) {
        const bool eligible = capi::compare(candidate, goal, Py_LE) &&
                              capi::compare(candidate, initial_balance, Py_LE) &&
                              capi::compare(candidate, max_loss, Py_LE);
        Ref percentage = eligible ? capi::call(capi::global(module, st.Tervik_Percentage),
                                               candidate, initial_balance, goal, max_loss,
                                               username, Py_True)
                                  : capi::floating(0.0);
        capi::check(PyList_Append(percentages.get(), percentage.get()));
    });

    Ref best = capi::call(capi::global(module, st.max), percentages);
    Ref index = capi::call_method(percentages, st.index, best);
    Ref chosen = Ref::steal(PyObject_GetItem(base_units.get(), index.get()));
    return Ref::steal(PyTuple_Pack(2, chosen.get(), best.get()));
}

}  // namespace tervik
