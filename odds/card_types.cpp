/*
 * Defines the two Python types that carry results back to the caller. Each is a plain struct of
 * owned object pointers, and one member table per type serves both attribute access and
 * deallocation. add_card_types creates the types and stores them in the module state, where
 * new_duration and new_repeated look them up, so it has to run before either of them. The
 * constructors move references out of their field structs, and from then on the object owns them.
 */
#include "card_types.hpp"

#include <structmember.h>

#include <cstddef>

#include "errors.hpp"
#include "records.hpp"

namespace tervik::odds {
namespace {

// Numbers and tuples of floats only: no cycles to collect.
struct DurationObject {
    // Must come first: the casts between PyObject* and this struct rely on the shared header. Each
    // pointer below owns one reference. ended has to be a tuple of real floats with at least the
    // entry for 0 spins, because repr and quantile read it with unchecked macros.
    PyObject_HEAD
    PyObject* ended;
    // An int, or None when the curve stops below one half; None is stored as an object and not as
    // a null pointer.
    PyObject* median;
    PyObject* states;
    PyObject* error_bound;
};

// The table is also the template argument of records::dealloc, so a new object field needs its
// entry here. Py_T_OBJECT_EX would raise AttributeError on a null field. The entry with the null
// name ends the table.
PyMemberDef duration_members[] = {
    {"ended", Py_T_OBJECT_EX, offsetof(DurationObject, ended), Py_READONLY,
     "A tuple: ended[n] is the chance that the run has ended within n spins, for\n"
     "every n up to the first where it reaches up_to."},
    {"median", Py_T_OBJECT_EX, offsetof(DurationObject, median), Py_READONLY,
     "The least number of spins within which the run has ended with a chance of at\n"
     "least one half, or None when the curve stops below it."},
    {"states", Py_T_OBJECT_EX, offsetof(DurationObject, states), Py_READONLY,
     "How many states the run bets from."},
    {"error_bound", Py_T_OBJECT_EX, offsetof(DurationObject, error_bound), Py_READONLY,
     "A proven bound on the error of every chance in ended."},
    {nullptr, 0, 0, 0, nullptr},
};

// Shows how far the curve goes, not every chance on it.
PyObject* duration_repr(PyObject* self) {
    auto* o = reinterpret_cast<DurationObject*>(self);
    // ended[0] belongs to 0 spins, so a tuple of three chances covers 2 spins.
    auto spins = capi::Ref::steal_or_null(PyLong_FromSsize_t(PyTuple_GET_SIZE(o->ended) - 1));
    // The interpreter calls this directly, with no capi::guarded around it, so failure is passed
    // on as null and not thrown.
    if (!spins) return nullptr;
    return records::repr(self, {{"median", o->median}, {"spins", spins.get()},
                                {"states", o->states}, {"error_bound", o->error_bound}});
}

// The least n with ended[n] >= q.
PyObject* duration_quantile(PyObject* self, PyObject* q_arg) {
    // C++ exceptions must not cross into the interpreter's C code; guarded turns them into a null
    // return with the Python error set.
    return capi::guarded([&]() -> PyObject* {
        const double q = PyFloat_AsDouble(q_arg);
        if (q == -1.0 && PyErr_Occurred()) throw capi::PyErrOccurred();
        // NaN fails both comparisons and is refused. A q of 0 passes and gives 0 spins.
        if (!(q >= 0.0 && q <= 1.0)) capi::raise(PyExc_ValueError, "q must be from 0 to 1");
        PyObject* ended = reinterpret_cast<DurationObject*>(self)->ended;
        const Py_ssize_t n = PyTuple_GET_SIZE(ended);
        // Binary search, which needs the chances never to fall along the tuple. Entries before lo
        // are below q, and those from hi on are at least q. For 0, 0.3, 0.6, 0.9 and q = 0.5, mid
        // 2 sets hi to 2, then mid 1 sets lo to 2, the answer.
        Py_ssize_t lo = 0, hi = n;  // the first index whose chance is at least q
        while (lo < hi) {
            // mid stays below hi, so the index is in range and each pass shrinks the interval.
            const Py_ssize_t mid = lo + (hi - lo) / 2;
            if (PyFloat_AS_DOUBLE(PyTuple_GET_ITEM(ended, mid)) < q) lo = mid + 1;
            else hi = mid;
        }
        // Every chance is below q. The last index is n - 1, which is also the number of spins the
        // curve covers.
        if (lo == n) {
            PyErr_Format(PyExc_ValueError,
                         "the curve stops at %zd spins, where the run has ended with a chance "
                         "of %R, below q: ask for a higher up_to",
                         n - 1, PyTuple_GET_ITEM(ended, n - 1));
            throw capi::PyErrOccurred();
        }
        return PyLong_FromSsize_t(lo);
    });
}

PyMethodDef duration_methods[] = {
    {"quantile", duration_quantile, METH_O,
     "quantile($self, q, /)\n--\n\n"
     "The least number of spins within which the run has ended with a chance of at\n"
     "least q. ValueError when the curve stops below q."},
    {nullptr, nullptr, 0, nullptr},
};

// There is no traverse slot, so the type takes no part in garbage collection; adding it would also
// mean allocating with PyObject_GC_New.
PyType_Slot duration_slots[] = {
    {Py_tp_doc, const_cast<char*>("How long one run of the stake progression lasts.")},
    {Py_tp_members, duration_members},
    {Py_tp_methods, duration_methods},
    {Py_tp_dealloc, reinterpret_cast<void*>(records::dealloc<duration_members>)},
    {Py_tp_repr, reinterpret_cast<void*>(duration_repr)},
    {0, nullptr},
};

// The interpreter splits the name at the last dot into __module__ and __name__.
PyType_Spec duration_spec = {
    "Tervik_Odds.Duration", sizeof(DurationObject), 0,
    records::flags,
    duration_slots,
};

// Numbers, a tuple of floats and a dict of numbers: no cycles to collect.
struct RepeatedObject {
    // Header first, for the same casts as in DurationObject, and again one owned reference per
    // field.
    PyObject_HEAD
    PyObject* runs;
    // The same chance as the last entry of ahead_by_runs, as repeated_runs fills it in.
    PyObject* ahead;
    PyObject* ahead_by_runs;
    // In currency units, already divided down from cents.
    PyObject* expected_total;
    PyObject* totals;
    PyObject* error_bound;
};

PyMemberDef repeated_members[] = {
    {"runs", Py_T_OBJECT_EX, offsetof(RepeatedObject, runs), Py_READONLY,
     "How many runs are played, each from the same balance."},
    {"ahead", Py_T_OBJECT_EX, offsetof(RepeatedObject, ahead), Py_READONLY,
     "The chance that the total profit of all the runs is above 0."},
    {"ahead_by_runs", Py_T_OBJECT_EX, offsetof(RepeatedObject, ahead_by_runs), Py_READONLY,
     "A tuple: ahead_by_runs[k - 1] is the chance of being ahead after k runs, for\n"
     "every k from 1 to runs."},
    {"expected_total", Py_T_OBJECT_EX, offsetof(RepeatedObject, expected_total), Py_READONLY,
     "The expected total profit of all the runs: runs times one run's."},
    {"totals", Py_T_OBJECT_EX, offsetof(RepeatedObject, totals), Py_READONLY,
     "Every total profit after all the runs, in ascending order, mapped to its chance;\n"
     "the far tails, which together hold less than error_bound, are left out."},
    {"error_bound", Py_T_OBJECT_EX, offsetof(RepeatedObject, error_bound), Py_READONLY,
     "A proven bound on the error of ahead, of every chance in ahead_by_runs and\n"
     "totals, and of the chance of any set of totals."},
    {nullptr, 0, 0, 0, nullptr},
};

// Leaves out ahead_by_runs and totals, which grow with the number of runs. The values shown
// already exist as objects, so nothing can fail before the call.
PyObject* repeated_repr(PyObject* self) {
    auto* o = reinterpret_cast<RepeatedObject*>(self);
    return records::repr(self, {{"runs", o->runs}, {"ahead", o->ahead},
                                {"expected_total", o->expected_total},
                                {"error_bound", o->error_bound}});
}

PyType_Slot repeated_slots[] = {
    {Py_tp_doc, const_cast<char*>("The total profit of the same run played many times.")},
    {Py_tp_members, repeated_members},
    {Py_tp_dealloc, reinterpret_cast<void*>(records::dealloc<repeated_members>)},
    {Py_tp_repr, reinterpret_cast<void*>(repeated_repr)},
    {0, nullptr},
};

PyType_Spec repeated_spec = {
    "Tervik_Odds.RepeatedRuns", sizeof(RepeatedObject), 0,
    records::flags,
    repeated_slots,
};

}  // namespace

// The state members filled here are what the constructors below allocate from.
void add_card_types(PyObject* m) {
    ModuleState& st = state(m);
    records::add_type(m, &duration_spec, "Duration", st.duration_type);
    records::add_type(m, &repeated_spec, "RepeatedRuns", st.repeated_type);
}

// The fields come by value, so if the allocation fails their references are dropped as the
// exception leaves.
capi::Ref new_duration(const ModuleState& st, DurationFields f) {
    auto* o = PyObject_New(DurationObject, reinterpret_cast<PyTypeObject*>(st.duration_type));
    if (o == nullptr) throw capi::PyErrOccurred();
    // PyObject_New leaves the fields uninitialised. All must be set before anything can fail or
    // drop the object, or deallocation would read garbage pointers.
    o->ended = f.ended.release();
    o->median = f.median.release();
    o->states = f.states.release();
    o->error_bound = f.error_bound.release();
    return capi::Ref::steal(reinterpret_cast<PyObject*>(o));
}

// Follows the same rule as new_duration: allocate first, then fill in each field with nothing in
// between that can throw.
capi::Ref new_repeated(const ModuleState& st, RepeatedFields f) {
    auto* o = PyObject_New(RepeatedObject, reinterpret_cast<PyTypeObject*>(st.repeated_type));
    if (o == nullptr) throw capi::PyErrOccurred();
    o->runs = f.runs.release();
    o->ahead = f.ahead.release();
    o->ahead_by_runs = f.ahead_by_runs.release();
    o->expected_total = f.expected_total.release();
    o->totals = f.totals.release();
    o->error_bound = f.error_bound.release();
    return capi::Ref::steal(reinterpret_cast<PyObject*>(o));
}

}  // namespace tervik::odds
