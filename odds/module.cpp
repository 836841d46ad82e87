// The module Tervik_Odds: the exact odds of the stake progression, solved
// natively with the interpreter lock released.
#include <Python.h>
#include <structmember.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "amounts.hpp"
#include "best_play.hpp"
#include "double_double.hpp"
#include "gamblers_ruin.hpp"
#include "game_rules.hpp"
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
    X(max_memory) X(table_max) X(unit)                                                   \
    /* built-ins */                                                                      \
    X(round)                                                                             \
    /* the labels of a run's ends */                                                     \
    S(won, "Won") S(lost, "Lost") S(table_limit_label, "Table Limit") S(tied, "Tied")

// Nothing but owned references, as capi::ObjectSlots walks it.
struct ModuleState {
    ODDS_NAMES(CAPI_NAME_FIELD, CAPI_SPELLED_FIELD)  // first, as capi::intern_names fills them
    PyObject* odds_type;
    PyObject* best_type;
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
    PyObject* outcomes;
    PyObject* profit_probability;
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
    {"outcomes", Py_T_OBJECT_EX, offsetof(OddsObject, outcomes), Py_READONLY,
     "The chance of each result label of the live run: \"Won\", \"Lost\", \"Table Limit\"\n"
     "and \"Tied\", in that order, all four always present."},
    {"profit_probability", Py_T_OBJECT_EX, offsetof(OddsObject, profit_probability),
     Py_READONLY, "The chance that the run ends above its initial balance, whatever its label."},
    {"states", Py_T_OBJECT_EX, offsetof(OddsObject, states), Py_READONLY,
     "How many (balance, counter) states the run bets from."},
    {"error_bound", Py_T_OBJECT_EX, offsetof(OddsObject, error_bound), Py_READONLY,
     "A proven bound on the error of every chance above: probability, each chance in\n"
     "final_balances and outcomes, and profit_probability."},
    {nullptr, 0, 0, 0, nullptr},
};

int odds_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(o->final_balances);
    Py_VISIT(o->outcomes);
    return 0;
}

int odds_clear(PyObject* self) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    Py_CLEAR(o->probability);
    Py_CLEAR(o->expected_spins);
    Py_CLEAR(o->expected_final_balance);
    Py_CLEAR(o->final_balances);
    Py_CLEAR(o->outcomes);
    Py_CLEAR(o->profit_probability);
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
        "Odds(probability=%R, outcomes=%R, expected_spins=%R, expected_final_balance=%R, "
        "states=%R, error_bound=%R)",
        o->probability, o->outcomes, o->expected_spins, o->expected_final_balance, o->states,
        o->error_bound);
}

// expected_spins times the pace: seconds for seconds, a timedelta for one.
// The pace's own multiplication may run any Python code.
PyObject* odds_expected_duration(PyObject* self, PyObject* seconds_per_spin) {
    return capi::guarded([&] {
        return PyNumber_Multiply(reinterpret_cast<OddsObject*>(self)->expected_spins,
                                 seconds_per_spin);
    });
}

PyMethodDef odds_methods[] = {
    {"expected_duration", odds_expected_duration, METH_O,
     "expected_duration($self, seconds_per_spin, /)\n--\n\n"
     "The expected length of the run at this pace: expected_spins times\n"
     "seconds_per_spin, a number of seconds or a datetime.timedelta (which gives\n"
     "a timedelta)."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot odds_slots[] = {
    {Py_tp_doc, const_cast<char*>("The exact odds of one run of the stake progression.")},
    {Py_tp_members, odds_members},
    {Py_tp_methods, odds_methods},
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

// The best possible play: numbers and None only, so no cycles to collect.
struct BestObject {
    PyObject_HEAD
    PyObject* probability;
    PyObject* first_stake;
    PyObject* states;
    PyObject* error_bound;
};

PyMemberDef best_members[] = {
    {"probability", Py_T_OBJECT_EX, offsetof(BestObject, probability), Py_READONLY,
     "The highest chance any strategy of even-money bets has of reaching the goal."},
    {"first_stake", Py_T_OBJECT_EX, offsetof(BestObject, first_stake), Py_READONLY,
     "The stake an optimal strategy places first, or None when there is none to place."},
    {"states", Py_T_OBJECT_EX, offsetof(BestObject, states), Py_READONLY,
     "How many balances the strategy was optimised over."},
    {"error_bound", Py_T_OBJECT_EX, offsetof(BestObject, error_bound), Py_READONLY,
     "A proven bound on the error of probability."},
    {nullptr, 0, 0, 0, nullptr},
};

void best_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto* o = reinterpret_cast<BestObject*>(self);
    Py_XDECREF(o->probability);
    Py_XDECREF(o->first_stake);
    Py_XDECREF(o->states);
    Py_XDECREF(o->error_bound);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* best_repr(PyObject* self) {
    auto* o = reinterpret_cast<BestObject*>(self);
    return PyUnicode_FromFormat("BestPlay(probability=%R, first_stake=%R, states=%R, error_bound=%R)",
                                o->probability, o->first_stake, o->states, o->error_bound);
}

PyType_Slot best_slots[] = {
    {Py_tp_doc, const_cast<char*>("The best chance any way of betting has at a table.")},
    {Py_tp_members, best_members},
    {Py_tp_dealloc, reinterpret_cast<void*>(best_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(best_repr)},
    {0, nullptr},
};

PyType_Spec best_spec = {
    "Tervik_Odds.BestPlay", sizeof(BestObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    best_slots,
};

// ---- the solve ------------------------------------------------------------

// The interpreter lock released for the pure solve, taken back for a moment
// whenever the solve polls, so that Ctrl-C ends it.
//
// Taking the lock back is where the interpreter ends a daemon thread at
// shutdown (an unwind that must go on up the stack, see capi::guarded).
// Then the lock is lost for good: lost() says so, and the destructor leaves
// it alone. So that such an end never meets another exception on its way,
// the solve's own exceptions are held until the lock is back (without_lock).
class WithoutLock {
public:
    WithoutLock() : saved_(PyEval_SaveThread()) {}
    ~WithoutLock() noexcept(false) {
        if (saved_ != nullptr) PyEval_RestoreThread(saved_);
    }
    WithoutLock(const WithoutLock&) = delete;
    WithoutLock& operator=(const WithoutLock&) = delete;

    void check_signals() {
        PyEval_RestoreThread(std::exchange(saved_, nullptr));
        const int status = PyErr_CheckSignals();
        saved_ = PyEval_SaveThread();
        if (status < 0) throw capi::PyErrOccurred();
    }
    bool lost() const noexcept { return saved_ == nullptr; }

private:
    PyThreadState* saved_;
};

constexpr double kMiB = 1024.0 * 1024.0;

// work(poll) with the lock released, its refusals turned into the module's
// exceptions.
template <class Work>
auto without_lock(const ModuleState& st, Work&& work) {
    using Result = std::invoke_result_t<Work&, const std::function<void()>&>;
    std::optional<Result> result;
    std::exception_ptr failure;
    {
        WithoutLock unlocked;
        const std::function<void()> poll = [&] { unlocked.check_signals(); };
        try {
            result.emplace(work(poll));
        } catch (...) {
            if (unlocked.lost()) throw;
            failure = std::current_exception();
        }
    }
    if (result) return std::move(*result);
    try {
        std::rethrow_exception(failure);
    } catch (const solver::TooManyStates& e) {
        PyErr_Format(st.too_many_states,
                     "the run has more than %zu states (up to about %zu), more than "
                     "max_states allows",
                     e.limit, e.at_most);
    } catch (const solver::TooMuchMemory& e) {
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
    } catch (const solver::NotPrecise& e) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the run cannot be solved to within %.0e: its error bound is %.3g, it "
                      "runs too long for double precision",
                      solver::kRequiredPrecision, e.bound);
        PyErr_SetString(st.unsolvable, text);
    }
    throw capi::PyErrOccurred();
}

solver::Limits limits_of(Py_ssize_t max_states, Py_ssize_t max_memory) {
    if (max_states < 1 || max_states > std::numeric_limits<std::int32_t>::max() - 1)
        capi::raise(PyExc_ValueError, "max_states must be between 1 and 2147483646");
    if (max_memory < 1) capi::raise(PyExc_ValueError, "max_memory must be greater than 0");
    return {static_cast<std::size_t>(max_states), static_cast<std::size_t>(max_memory)};
}

// The final balances as the run's own numbers, ascending: ints when every
// balance of the run is one, else floats.
Ref final_balances(const solver::Odds& odds, bool whole_units) {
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

// The chance of each label, in the order of the result tests.
Ref label_chances(const ModuleState& st, const solver::Odds& odds) {
    PyObject* const labels[solver::kLabels] = {st.won, st.lost, st.table_limit_label, st.tied};
    // summed as the solve sums the chance of "Won"
    solver::DoubleDoubleSum chance[solver::kLabels];
    for (const auto& [outcome, c] : odds.finals) chance[static_cast<int>(outcome.label)].add(c);
    Ref result = Ref::steal(PyDict_New());
    for (int l = 0; l < solver::kLabels; ++l)
        capi::check(
            PyDict_SetItem(result.get(), labels[l], capi::floating(chance[l].value()).get()));
    return result;
}

double profit_chance(const solver::Odds& odds) {
    solver::DoubleDoubleSum chance;
    for (const auto& [outcome, c] : odds.finals)
        if (outcome.above_initial) chance.add(c);
    return chance.value();
}

// The defaults of max_states and max_memory.
constexpr Py_ssize_t kDefaultMaxStates = 4'000'000;
constexpr Py_ssize_t kDefaultMaxMemory = Py_ssize_t{1} << 30;

Ref solve_odds(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
               PyObject* max_loss, PyObject* la_partage_arg, PyObject* max_states_arg,
               PyObject* max_memory_arg, PyObject* table_max_arg) {
    const bool la_partage = capi::truth_or(la_partage_arg, false);
    const Py_ssize_t max_states = capi::ssize_or(max_states_arg, kDefaultMaxStates);
    const Py_ssize_t max_memory = capi::ssize_or(max_memory_arg, kDefaultMaxMemory);
    PyObject* const table_max = table_max_arg ? table_max_arg : Py_None;
    const solver::Limits limits = limits_of(max_states, max_memory);
    const ModuleState& st = state(module);
    const ParsedRun run = rules_for(base_unit, initial_balance, goal, max_loss, la_partage,
                                    table_limit(table_max), st.round, st.unsolvable);
    const solver::Odds odds = without_lock(
        st,
        [&](const std::function<void()>& poll) { return solver::solve(run.rules, limits, poll); });

    Ref balances = final_balances(odds, run.whole_units);
    Ref outcomes = label_chances(st, odds);
    auto* o = PyObject_GC_New(OddsObject, reinterpret_cast<PyTypeObject*>(st.odds_type));
    if (o == nullptr) throw capi::PyErrOccurred();
    o->probability = o->expected_spins = o->expected_final_balance = nullptr;
    o->final_balances = o->outcomes = o->profit_probability = nullptr;
    o->states = o->error_bound = nullptr;
    Ref result = Ref::steal(reinterpret_cast<PyObject*>(o));
    o->probability = capi::floating(odds.probability).release();
    o->expected_spins = capi::floating(odds.expected_spins).release();
    o->expected_final_balance = capi::floating(odds.expected_final_balance / 100).release();
    o->final_balances = balances.release();
    o->outcomes = outcomes.release();
    o->profit_probability = capi::floating(profit_chance(odds)).release();
    o->states = Ref::steal(PyLong_FromSize_t(odds.states)).release();
    o->error_bound = capi::floating(odds.error_bound).release();
    PyObject_GC_Track(o);
    return result;
}

Ref best_possible(PyObject* module, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                  PyObject* la_partage_arg, PyObject* table_max_arg, PyObject* unit,
                  PyObject* max_states_arg, PyObject* max_memory_arg) {
    const bool la_partage = capi::truth_or(la_partage_arg, false);
    PyObject* const table_max = table_max_arg ? table_max_arg : Py_None;
    const Py_ssize_t max_states = capi::ssize_or(max_states_arg, kDefaultMaxStates);
    const Py_ssize_t max_memory = capi::ssize_or(max_memory_arg, kDefaultMaxMemory);
    const solver::Limits limits = limits_of(max_states, max_memory);
    const ModuleState& st = state(module);
    const Ref default_unit = capi::floating(0.01);
    const GameRules rules = game_for(initial_balance, goal, max_loss, la_partage,
                                     table_limit(table_max),
                                     unit != nullptr ? unit : default_unit.get(), st.round,
                                     st.unsolvable);
    const solver::BestPlay best = without_lock(st, [&](const std::function<void()>& poll) {
        return solver::best_play(rules.game, limits, poll);
    });

    Ref first = best.first_stake == 0 ? Ref::own(Py_None)
                : rules.whole_units    ? capi::integer(best.first_stake / 100)
                                       : capi::floating(static_cast<double>(best.first_stake) / 100);
    auto* o = PyObject_New(BestObject, reinterpret_cast<PyTypeObject*>(st.best_type));
    if (o == nullptr) throw capi::PyErrOccurred();
    o->probability = o->first_stake = o->states = o->error_bound = nullptr;
    Ref result = Ref::steal(reinterpret_cast<PyObject*>(o));
    o->probability = capi::floating(best.probability).release();
    o->first_stake = first.release();
    o->states = Ref::steal(PyLong_FromSize_t(best.states)).release();
    o->error_bound = capi::floating(best.error_bound).release();
    return result;
}

Ref flat_betting(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                 PyObject* max_loss) {
    // The first level of the run's rules is flat betting's only one.
    const ModuleState& st = state(module);
    const ParsedRun run = rules_for(base_unit, initial_balance, goal, max_loss, false, nullptr,
                                    st.round, st.unsolvable);
    const solver::Rules& r = run.rules;
    const solver::Level& flat = r.levels[0];
    if (r.start >= r.goal) return capi::floating(1.0);
    // A stake that rounds to nothing never gets anywhere.
    if (r.start < flat.floor || flat.stake == 0) return capi::floating(0.0);
    const std::int64_t losses = (r.start - flat.floor) / flat.stake + 1;
    const std::int64_t wins = (r.goal - r.start + flat.stake - 1) / flat.stake;
    return capi::floating(solver::gamblers_ruin(losses, wins));
}

using capi::function;

constexpr std::tuple kFunctions{
    // table_max comes last, so that calls passing the limits by position stay valid.
    function<ModuleState>(
        "solve",
        "solve($module, /, base_unit, initial_balance, goal, max_loss, la_partage=False,"
        " max_states=4000000, max_memory=1073741824, table_max=None)\n--\n\n"
        "The exact odds of one run of the stake progression with these arguments:\n"
        "the run of Tervik_Simulator, and with table_max the live run of\n"
        "Tervik_Strategy at a table with that maximum.\n\n"
        "The run is solved as an absorbing Markov chain over (balance in whole\n"
        "cents, counter), with the stakes, the rounding and the stop tests the\n"
        "interpreter gives for these very numbers, and wins on 18 of 37 pockets.\n"
        "With la_partage, a zero gives back round(0.5 * stake, 2) as the live\n"
        "run does at a la partage table, the balance not rounded again. With a\n"
        "table_max, the run also stops before a stake above it, and every end is\n"
        "labelled as the live run labels it (outcomes): \"Won\" at the goal, else\n"
        "\"Lost\" when the next stake is not covered and the balance is not the\n"
        "initial one, else \"Table Limit\" when the stake is above table_max,\n"
        "else \"Tied\". probability is the chance of \"Won\", profit_probability\n"
        "the chance of ending above initial_balance, whatever the label.\n\n"
        "Precision: probability, profit_probability and every chance in\n"
        "final_balances and outcomes are within error_bound of the exact values\n"
        "(a proven bound, never above 1e-12 and usually about 1e-15), and so is\n"
        "the whole distribution in total variation; expected_spins is within\n"
        "error_bound times the largest expected number of spins from any state,\n"
        "expected_final_balance within error_bound times the largest final\n"
        "balance. A run that stops right after a refund ends with the unrounded\n"
        "sum; final_balances lists it under the whole cents it stands for.\n\n"
        "Amounts must be int or float, table_max None, an int or a float. Raises\n"
        "TooManyStatesError when the run has more than max_states states or its\n"
        "solve would take more than max_memory bytes, UnsolvableError for\n"
        "settings that cannot be solved to that precision, and KeyboardInterrupt\n"
        "on Ctrl-C. The interpreter lock is\n"
        "released while it solves.",
        solve_odds,
        {&ModuleState::base_unit, &ModuleState::initial_balance, &ModuleState::goal,
         &ModuleState::max_loss, &ModuleState::la_partage, &ModuleState::max_states,
         &ModuleState::max_memory, &ModuleState::table_max},
        0, 4),
    function<ModuleState>(
        "best_possible",
        "best_possible($module, /, initial_balance, goal, max_loss, la_partage=False,"
        " table_max=None, unit=0.01, max_states=4000000, max_memory=1073741824)\n--\n\n"
        "The highest chance that any strategy betting one even-money chance per\n"
        "spin has of reaching initial_balance + goal, found by policy iteration\n"
        "over the balance in whole cents.\n\n"
        "Stakes are whole multiples of unit (a whole number of cents), at most\n"
        "table_max, and never more than the balance above initial_balance -\n"
        "max_loss; the player starts at round(initial_balance, 2) and may vary\n"
        "the stake in any way. With la_partage, a zero gives back half the stake,\n"
        "an odd half cent kept by the table. No strategy does better than\n"
        "probability, Tervik's included wherever its refunds are exact halves\n"
        "(stakes of whole even cents). first_stake is what an optimal\n"
        "strategy places first (bold play's stake where that is optimal), None\n"
        "when no stake can or need be placed.\n\n"
        "Precision: probability is within error_bound of the exact optimum (a\n"
        "proven bound, never above 1e-12). The work grows with the balances\n"
        "times the stakes each may place: about (goal + max_loss) / unit squared.\n"
        "Raises TooManyStatesError beyond max_states balances or max_memory bytes,\n"
        "and KeyboardInterrupt on Ctrl-C; the interpreter lock is released while\n"
        "it works.",
        best_possible,
        {&ModuleState::initial_balance, &ModuleState::goal, &ModuleState::max_loss,
         &ModuleState::la_partage, &ModuleState::table_max, &ModuleState::unit,
         &ModuleState::max_states, &ModuleState::max_memory},
        0, 3),
    function<ModuleState>(
        "flat_betting",
        "flat_betting($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "The chance of reaching the goal by staking round(base_unit, 2) on every\n"
        "spin, with the run's own stop tests and a zero losing the stake: the\n"
        "classic gambler's ruin, (r**i - 1) / (r**n - 1) with r = 19/18, i the\n"
        "losses in a row that stop the run and n - i the wins in a row that reach\n"
        "the goal. Exact to a few units in the last place, however long the run.",
        flat_betting,
        {&ModuleState::base_unit, &ModuleState::initial_balance, &ModuleState::goal,
         &ModuleState::max_loss}),
};

// The result types and the exceptions, bound before the functions.
void add_types(PyObject* m) {
    ModuleState& st = state(m);
    st.odds_type = PyType_FromModuleAndSpec(m, &odds_spec, nullptr);
    if (st.odds_type == nullptr) throw capi::PyErrOccurred();
    capi::check(PyModule_AddObjectRef(m, "Odds", st.odds_type));
    st.best_type = PyType_FromModuleAndSpec(m, &best_spec, nullptr);
    if (st.best_type == nullptr) throw capi::PyErrOccurred();
    capi::check(PyModule_AddObjectRef(m, "BestPlay", st.best_type));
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
}

constexpr std::array<capi::Import<ModuleState>, 0> kNoImports{};

}  // namespace
}  // namespace tervik::odds

PyMODINIT_FUNC PyInit_Tervik_Odds() {
    return capi::init_module<tervik::odds::ModuleState, tervik::odds::kFunctions,
                             tervik::odds::kNoImports, tervik::odds::add_types>(
        "Tervik_Odds",
        "The exact odds of the Tervik stake progression: the chance of reaching the goal,\n"
        "the expected length and final balance of a run, its final balances and result\n"
        "labels, and beside them the best chance any way of betting has and flat betting's.");
}
