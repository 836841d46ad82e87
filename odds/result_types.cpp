/*
 * Defines the Python types Odds and BestPlay and creates their instances. For each type a C struct
 * gives the layout, a member table exposes its fields, and a slot list and spec tie these to the
 * shared record functions. add_result_types stores the finished types in the module state, and
 * new_odds and new_best allocate from there, so it has to run before them. A record owns one
 * reference per object field, filled in once at creation and dropped through the member table at
 * deallocation.
 */
#include "result_types.hpp"

#include <structmember.h>

#include <cstddef>
#include <utility>

#include "errors.hpp"
#include "records.hpp"

namespace tervik::odds {
namespace {

// Every PyObject pointer here needs an entry in odds_members: clean-up walks that table, so a
// field left out of it would leak its reference.
struct OddsObject {
    PyObject_HEAD
    PyObject* probability;
    PyObject* expected_spins;
    PyObject* expected_final_balance;
    PyObject* expected_staked;
    // The attributes are read-only but the dicts themselves can be changed from Python, so either
    // could come to hold this very record. Such a cycle is why Odds is tracked by the collector.
    PyObject* final_balances;
    PyObject* outcomes;
    PyObject* profit_probability;
    PyObject* states;
    PyObject* error_bound;
    PyObject* probability_bound;
    // A char because Py_T_BOOL reads a single char; clean-up skips it, as it is not an object
    // member.
    char below_bound;
};

// The entry with a null name ends the table, both for Python and for the loop in
// records::clear_members. Reading a Py_T_OBJECT_EX member that is null raises AttributeError
// instead of giving None.
PyMemberDef odds_members[] = {
    {"probability", Py_T_OBJECT_EX, offsetof(OddsObject, probability), Py_READONLY,
     "The chance that the run reaches the goal before it stops."},
    {"expected_spins", Py_T_OBJECT_EX, offsetof(OddsObject, expected_spins), Py_READONLY,
     "The expected number of spins the run plays."},
    {"expected_final_balance", Py_T_OBJECT_EX, offsetof(OddsObject, expected_final_balance),
     Py_READONLY, "The expected balance the run ends with."},
    {"expected_staked", Py_T_OBJECT_EX, offsetof(OddsObject, expected_staked), Py_READONLY,
     "The expected amount the run stakes, all its spins together: the expected loss,\n"
     "initial_balance - expected_final_balance, is a 37th of it (a 74th at la partage\n"
     "where every refund is an exact half)."},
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
    {"probability_bound", Py_T_OBJECT_EX, offsetof(OddsObject, probability_bound), Py_READONLY,
     "A proven bound on the error of probability alone, at most error_bound: where the\n"
     "chance is small and the visits were refined far enough, relative to it."},
    {"below_bound", Py_T_BOOL, offsetof(OddsObject, below_bound), Py_READONLY,
     "True where probability is below probability_bound and nothing tighter is proven\n"
     "for it, so that it may have no right digit at all."},
    {nullptr, 0, 0, 0, nullptr},
};

// An instance of a heap type owns a reference to its type, so the type is visited too. Of the
// fields only the dicts can lead back to the record; the rest are plain numbers.
int odds_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(o->final_balances);
    Py_VISIT(o->outcomes);
    return 0;
}

PyObject* odds_repr(PyObject* self) {
    auto* o = reinterpret_cast<OddsObject*>(self);
    return records::repr(self, {{"probability", o->probability}, {"outcomes", o->outcomes},
                                {"expected_spins", o->expected_spins},
                                {"expected_final_balance", o->expected_final_balance},
                                {"states", o->states}, {"error_bound", o->error_bound}});
}

// expected_spins times the pace: seconds for seconds, a timedelta for one.
// The pace's own multiplication may run any Python code.
PyObject* odds_expected_duration(PyObject* self, PyObject* seconds_per_spin) {
    return capi::guarded([&] {
        // With the float on the left, a timedelta is reached through its reflected multiplication:
        // 120.0 spins at timedelta(seconds=30) give one hour. A pace that cannot be multiplied
        // leaves Python's own TypeError set and returns null.
        return PyNumber_Multiply(reinterpret_cast<OddsObject*>(self)->expected_spins,
                                 seconds_per_spin);
    });
}

// The docstring's first line, up to the "--", is read by Python as the signature; the slash marks
// the argument as positional only, which matches METH_O.
PyMethodDef odds_methods[] = {
    {"expected_duration", odds_expected_duration, METH_O,
     "expected_duration($self, seconds_per_spin, /)\n--\n\n"
     "The expected length of the run at this pace: expected_spins times\n"
     "seconds_per_spin, a number of seconds or a datetime.timedelta (which gives\n"
     "a timedelta)."},
    {nullptr, nullptr, 0, nullptr},
};

// Clear and dealloc are instantiated with the same table that defines the attributes, so the two
// cannot drift apart. Py_TPFLAGS_HAVE_GC in the spec requires the traverse slot.
PyType_Slot odds_slots[] = {
    {Py_tp_doc, const_cast<char*>("The exact odds of one run of the stake progression.")},
    {Py_tp_members, odds_members},
    {Py_tp_methods, odds_methods},
    {Py_tp_traverse, reinterpret_cast<void*>(odds_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(records::clear<odds_members>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(records::dealloc<odds_members>)},
    {Py_tp_repr, reinterpret_cast<void*>(odds_repr)},
    {0, nullptr},
};

// Python splits the name at the last dot: the part before it becomes __module__, the part after it
// the type name that the repr prints.
PyType_Spec odds_spec = {
    "Tervik_Odds.Odds", sizeof(OddsObject), 0,
    records::flags | Py_TPFLAGS_HAVE_GC,
    odds_slots,
};

// The best possible play: numbers and None only, so no cycles to collect.
struct BestObject {
    PyObject_HEAD
    PyObject* probability;
    // Holds a real reference to None when there is no stake, not a null pointer, so reading it
    // gives None and not an AttributeError.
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

PyObject* best_repr(PyObject* self) {
    auto* o = reinterpret_cast<BestObject*>(self);
    return records::repr(self, {{"probability", o->probability},
                                {"first_stake", o->first_stake}, {"states", o->states},
                                {"error_bound", o->error_bound}});
}

// Without the collector there is no traverse or clear. The shared dealloc asks the type whether it
// is tracked and skips the untracking here.
PyType_Slot best_slots[] = {
    {Py_tp_doc, const_cast<char*>("The best chance any way of betting has at a table.")},
    {Py_tp_members, best_members},
    {Py_tp_dealloc, reinterpret_cast<void*>(records::dealloc<best_members>)},
    {Py_tp_repr, reinterpret_cast<void*>(best_repr)},
    {0, nullptr},
};

// The missing Py_TPFLAGS_HAVE_GC goes with PyObject_New in new_best. Tracked objects carry a
// collector header in front of them, so flag and allocator must change together.
PyType_Spec best_spec = {
    "Tervik_Odds.BestPlay", sizeof(BestObject), 0,
    records::flags,
    best_slots,
};

}  // namespace

void add_result_types(PyObject* m) {
    ModuleState& st = state(m);
    records::add_type(m, &odds_spec, "Odds", st.odds_type);
    records::add_type(m, &best_spec, "BestPlay", st.best_type);
}

// The fields come by value, so if the allocation fails they are still owned by f and released with
// it. After that, release hands each reference to the record without touching its count.
capi::Ref new_odds(const ModuleState& st, OddsFields f) {
    auto* o = PyObject_GC_New(OddsObject, reinterpret_cast<PyTypeObject*>(st.odds_type));
    if (o == nullptr) throw capi::PyErrOccurred();
    // PyObject_GC_New leaves the fields uninitialised, so each one must be set here: traversal and
    // deallocation would follow whatever pointer an unset field happened to contain.
    o->probability = f.probability.release();
    o->expected_spins = f.expected_spins.release();
    o->expected_final_balance = f.expected_final_balance.release();
    o->expected_staked = f.expected_staked.release();
    o->final_balances = f.final_balances.release();
    o->outcomes = f.outcomes.release();
    o->profit_probability = f.profit_probability.release();
    o->states = f.states.release();
    o->error_bound = f.error_bound.release();
    o->probability_bound = f.probability_bound.release();
    o->below_bound = f.below_bound;
    // Tracking comes last, since from here on a collection may traverse the record and read its
    // fields.
    PyObject_GC_Track(o);
    return capi::Ref::steal(reinterpret_cast<PyObject*>(o));
}

// Works like new_odds but with the untracked allocator, so no tracking call follows. Here too
// every field must be set before the record is handed out, as dealloc clears them all.
capi::Ref new_best(const ModuleState& st, BestFields f) {
    auto* o = PyObject_New(BestObject, reinterpret_cast<PyTypeObject*>(st.best_type));
    if (o == nullptr) throw capi::PyErrOccurred();
    o->probability = f.probability.release();
    o->first_stake = f.first_stake.release();
    o->states = f.states.release();
    o->error_bound = f.error_bound.release();
    return capi::Ref::steal(reinterpret_cast<PyObject*>(o));
}

}  // namespace tervik::odds
