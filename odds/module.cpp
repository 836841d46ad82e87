// The module Tervik_Odds: the exact odds of the stake progression, solved
// natively with the interpreter lock released.
#include <Python.h>
#include <structmember.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "entry_points.hpp"
#include "ops.hpp"
#include "rules.hpp"
#include "solver.hpp"

namespace tervik::odds {
namespace {

using capi::Ref;

// Every name the module interns, once.
#define ODDS_NAMES(X, S)                                                                 \
    /* parameters */                                                                     \
    X(base_unit) X(initial_balance) X(goal) X(max_loss) X(la_partage) X(max_states)      \
    X(max_memory)                                                                        \
    /* built-ins */                                                                      \
    X(round)

// Nothing but owned references, as capi::ObjectSlots walks it.
struct ModuleState {
    ODDS_NAMES(CAPI_NAME_FIELD, CAPI_SPELLED_FIELD)  // first, as capi::intern_names fills them
    PyObject* odds_type;
    PyObject* unsolvable;       // UnsolvableError(ValueError)
    PyObject* too_many_states;  // TooManyStatesError(UnsolvableError)

    static constexpr const char* names[] = {ODDS_NAMES(CAPI_NAME_TEXT, CAPI_SPELLED_TEXT)};
};

ModuleState& state(PyObject* module) { return *static_cast<ModuleState*>(PyModule_GetState(module)); }

// ---- the result type ------------------------------------------------------

struct OddsObject {
    PyObject_HEAD
    PyObject* probability;
    PyObject* expected_spins;
    PyObject* expected_final_balance;
    PyObject* final_balances;
    PyObject* states;
    PyObject* error_bound;
};

PyMemberDef odds_members[] = {
    {"probability", Py_T_OBJECT_EX, offsetof(OddsObject, probability), Py_READONLY,
     "The chance that the run reaches the goal before it stops."},
    {"expected_spins", Py_T_OBJECT_EX, offsetof(OddsObject, expected_spins), Py_READONLY,
     "The expected number of spins the run plays."},
    {"expected_final_balance", Py_T_OBJECT_EX, offsetof(OddsObject, expected_final_balance),
     Py_READONLY, "The expected balance the run ends with."},
    {"final_balances", Py_T_OBJECT_EX, offsetof(OddsObject, final_balances), Py_READONLY,
     "Every balance the run can end with, in ascending order, mapped to its chance."},
    {"states", Py_T_OBJECT_EX, offsetof(OddsObject, states), Py_READONLY,
     "How many (balance, counter) states the run bets from."},
    {"error_bound", Py_T_OBJECT_EX, offsetof(OddsObject, error_bound), Py_READONLY,
     "A proven bound on the error of probability and of each chance in final_balances."},
    {nullptr, 0, 0, 0, nullptr},
};

int odds_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(o->final_balances);
    return 0;
}

int odds_clear(PyObject* self) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    Py_CLEAR(o->probability);
    Py_CLEAR(o->expected_spins);
    Py_CLEAR(o->expected_final_balance);
    Py_CLEAR(o->final_balances);
    Py_CLEAR(o->states);
    Py_CLEAR(o->error_bound);
    return 0;
}

void odds_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    odds_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* odds_repr(PyObject* self) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    return PyUnicode_FromFormat(
        "Odds(probability=%R, expected_spins=%R, expected_final_balance=%R, states=%R, "
        "error_bound=%R)",
        o->probability, o->expected_spins, o->expected_final_balance, o->states, o->error_bound);
}

PyType_Slot odds_slots[] = {
    {Py_tp_doc, const_cast<char*>("The exact odds of one run of the stake progression.")},
    {Py_tp_members, odds_members},
    {Py_tp_traverse, reinterpret_cast<void*>(odds_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(odds_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(odds_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(odds_repr)},
    {0, nullptr},
};

PyType_Spec odds_spec = {
    "Tervik_Odds.Odds", sizeof(OddsObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
        Py_TPFLAGS_IMMUTABLETYPE,
    odds_slots,
};

// ---- the solve ------------------------------------------------------------

// The interpreter lock released for the pure solve, taken back for a moment
// whenever the solve polls, so that Ctrl-C ends it.
class WithoutLock {
public:
    WithoutLock() : saved_(PyEval_SaveThread()) {}
    ~WithoutLock() { PyEval_RestoreThread(saved_); }
    WithoutLock(const WithoutLock&) = delete;
    WithoutLock& operator=(const WithoutLock&) = delete;

    void check_signals() {
        PyEval_RestoreThread(saved_);
        const int status = PyErr_CheckSignals();
        saved_ = PyEval_SaveThread();
        if (status < 0) throw capi::PyErrOccurred();
    }

private:
    PyThreadState* saved_;
};

constexpr double kMiB = 1024.0 * 1024.0;

Odds solve_without_lock(const ModuleState& st, const Rules& rules, const Limits& limits) {
    try {
        WithoutLock unlocked;
        return solve(rules, limits, [&] { unlocked.check_signals(); });
    } catch (const TooManyStates& e) {
        PyErr_Format(st.too_many_states,
                     "the run has more than %zu states (up to about %zu), more than "
                     "max_states allows",
                     e.limit, e.at_most);
    } catch (const TooMuchMemory& e) {
        char text[200];
        if (e.searching)
            std::snprintf(text, sizeof text,
                          "the run has more than %zu states, more than max_memory allows "
                          "(%.0f MiB) to find",
                          e.states, e.limit / kMiB);
        else
            std::snprintf(text, sizeof text,
                          "solving the run's %zu states takes more than %.0f MiB, more than "
                          "max_memory allows (%.0f MiB)",
                          e.states, e.bytes / kMiB, e.limit / kMiB);
        PyErr_SetString(st.too_many_states, text);
    } catch (const NotPrecise& e) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the run cannot be solved to within %.0e: its error bound is %.3g, it "
                      "runs too long for double precision",
                      kRequiredPrecision, e.bound);
        PyErr_SetString(st.unsolvable, text);
    }
    throw capi::PyErrOccurred();
}

// The final balances as the run's own numbers, ascending: ints when every
// balance of the run is one, else floats.
Ref final_balances(const Odds& odds, bool whole_units) {
    Ref result = Ref::steal(PyDict_New());
    std::vector<std::pair<std::int64_t, double>> merged;
    for (const auto& [outcome, chance] : odds.finals) merged.emplace_back(outcome.balance, chance);
    std::sort(merged.begin(), merged.end());
    const Ref hundred = capi::integer(100);
    for (std::size_t i = 0; i < merged.size();) {
        const std::int64_t cents = merged[i].first;
        double chance = 0.0;
        for (; i < merged.size() && merged[i].first == cents; ++i) chance += merged[i].second;
        Ref key = whole_units ? capi::integer(cents / 100)
                              : Ref::steal(PyNumber_TrueDivide(capi::integer(cents).get(),
                                                               hundred.get()));
        capi::check(PyDict_SetItem(result.get(), key.get(), capi::floating(chance).get()));
    }
    return result;
}

PyObject* solve_entry(PyObject* module, PyObject* args, PyObject* kwargs) noexcept {
    return capi::guarded([&]() -> PyObject* {
        static const char* keywords[] = {"base_unit", "initial_balance", "goal", "max_loss",
                                         "la_partage", "max_states", "max_memory", nullptr};
        PyObject *base_unit, *initial_balance, *goal, *max_loss;
        int la_partage = 0;
        Py_ssize_t max_states = 4'000'000;
        Py_ssize_t max_memory = Py_ssize_t{1} << 30;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|pnn:solve", const_cast<char**>(keywords),
                                         &base_unit, &initial_balance, &goal, &max_loss,
                                         &la_partage, &max_states, &max_memory))
            throw capi::PyErrOccurred();
        if (max_states < 1 || max_states > std::numeric_limits<std::int32_t>::max() - 1)
            capi::raise(PyExc_ValueError, "max_states must be between 1 and 2147483646");
        if (max_memory < 1) capi::raise(PyExc_ValueError, "max_memory must be greater than 0");

        const ModuleState& st = state(module);
        const RunRules run = rules_for(base_unit, initial_balance, goal, max_loss, la_partage != 0,
                                       st.unsolvable);
        const Odds odds = solve_without_lock(
            st, run.rules,
            {static_cast<std::size_t>(max_states), static_cast<std::size_t>(max_memory)});

        Ref balances = final_balances(odds, run.whole_units);
        auto* o = PyObject_GC_New(OddsObject, reinterpret_cast<PyTypeObject*>(st.odds_type));
        if (o == nullptr) throw capi::PyErrOccurred();
        o->probability = o->expected_spins = o->expected_final_balance = nullptr;
        o->final_balances = o->states = o->error_bound = nullptr;
        Ref result = Ref::steal(reinterpret_cast<PyObject*>(o));
        o->probability = capi::floating(odds.probability).release();
        o->expected_spins = capi::floating(odds.expected_spins).release();
        o->expected_final_balance = capi::floating(odds.expected_final_balance / 100).release();
        o->final_balances = balances.release();
        o->states = Ref::steal(PyLong_FromSize_t(odds.states)).release();
        o->error_bound = capi::floating(odds.error_bound).release();
        PyObject_GC_Track(o);
        return result.release();
    });
}

PyMethodDef functions[] = {
    {"solve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(solve_entry)),
     METH_VARARGS | METH_KEYWORDS,
     "solve($module, /, base_unit, initial_balance, goal, max_loss, la_partage=False,"
     " max_states=4000000, max_memory=1073741824)\n--\n\n"
     "The exact odds of one run of Tervik_Simulator with these arguments.\n\n"
     "The run is solved as an absorbing Markov chain over (balance in whole\n"
     "cents, counter), with the stakes, the rounding and both stop tests the\n"
     "interpreter gives for these very numbers, and wins on 18 of 37 pockets.\n"
     "With la_partage, a zero gives back round(0.5 * stake, 2) as the live\n"
     "run does at a la partage table, the balance not rounded again.\n\n"
     "Precision: probability and every chance in final_balances are within\n"
     "error_bound of the exact values (a proven bound, never above 1e-12 and\n"
     "usually about 1e-15), and so is the whole distribution in total\n"
     "variation; expected_spins is within error_bound times the largest\n"
     "expected number of spins from any state, expected_final_balance within\n"
     "error_bound times the largest final balance. A run that stops right\n"
     "after a refund ends with the unrounded sum; final_balances lists it\n"
     "under the whole cents it stands for.\n\n"
     "Amounts must be int or float. Raises TooManyStatesError when the run has\n"
     "more than max_states states or its solve would take more than\n"
     "max_memory bytes, UnsolvableError for settings that cannot be solved to\n"
     "that precision, and KeyboardInterrupt on Ctrl-C. The interpreter lock is\n"
     "released while it solves."},
    {nullptr, nullptr, 0, nullptr},
};

void exec_module(PyObject* m) {
    {
        ModuleState& st = state(m);
        st.odds_type = PyType_FromModuleAndSpec(m, &odds_spec, nullptr);
        if (st.odds_type == nullptr) throw capi::PyErrOccurred();
        capi::check(PyModule_AddObjectRef(m, "Odds", st.odds_type));
        st.unsolvable = PyErr_NewExceptionWithDoc(
            "Tervik_Odds.UnsolvableError",
            "Settings whose odds cannot be solved to the promised precision.", PyExc_ValueError,
            nullptr);
        if (st.unsolvable == nullptr) throw capi::PyErrOccurred();
        capi::check(PyModule_AddObjectRef(m, "UnsolvableError", st.unsolvable));
        st.too_many_states = PyErr_NewExceptionWithDoc(
            "Tervik_Odds.TooManyStatesError",
            "A run with more states than the solve may hold in the memory it may use.",
            st.unsolvable, nullptr);
        if (st.too_many_states == nullptr) throw capi::PyErrOccurred();
        capi::check(PyModule_AddObjectRef(m, "TooManyStatesError", st.too_many_states));
        capi::check(PyModule_AddFunctions(m, functions));
    }
}

constexpr std::tuple<> kNoTable{};
constexpr std::array<capi::Import<ModuleState>, 0> kNoImports{};

}  // namespace
}  // namespace tervik::odds

PyMODINIT_FUNC PyInit_Tervik_Odds() {
    return capi::init_module<tervik::odds::ModuleState, tervik::odds::kNoTable,
                             tervik::odds::kNoImports, tervik::odds::exec_module>(
        "Tervik_Odds",
        "The exact odds of the Tervik stake progression: the chance of reaching the goal,\n"
        "the expected length and final balance of a run, and its final balances.");
}
