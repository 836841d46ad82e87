// The binding of the native simulation: what must hold for it to be exact,
// and the runs on the leased generator state.
#include "native.hpp"

#include "generator_state.hpp"
#include "lookups.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace tervik::native {

using capi::Ref;

namespace {

// Blocks of 624 words between two looks at pending signals: a few ms.
constexpr int kRefillsPerCheck = 2048;

// Spins a single run reads word by word before it classifies whole blocks:
// most short runs end before a block is worth it.
constexpr int kFirstSpins = 16;

// A borrowed dict entry, NULL when absent; throws on a lookup error.
PyObject* entry(PyObject* dict, PyObject* key) {
    PyObject* found = PyDict_GetItemWithError(dict, key);
    if (found == nullptr && PyErr_Occurred()) throw capi::PyErrOccurred();
    return found;
}

PyObject* new_ref(PyObject* p) {
    Py_XINCREF(p);
    return p;
}

bool is_method_descriptor(PyObject* p) { return p && Py_IS_TYPE(p, &PyMethodDescr_Type); }

void take(Originals& o, PyObject* module) {
    const State& st = state(module);
    PyObject* dict = PyModule_GetDict(module);
    o.simulator = new_ref(entry(dict, st.Tervik_Simulator));
    o.round = capi::global(module, st.round).release();
    o.range = capi::global(module, st.range).release();
    PyObject* random = entry(dict, st.random);
    if (!random || !PyModule_CheckExact(random)) return;
    PyObject* rdict = PyModule_GetDict(random);
    PyObject* cls = entry(rdict, st.Random);
    if (!cls || !PyType_CheckExact(cls)) return;
    PyTypeObject* base = reinterpret_cast<PyTypeObject*>(cls)->tp_base;
    if (!base) return;  // Random is object itself
    // A static built-in type keeps no tp_dict of its own: ask for the dicts.
    const Ref cdict = Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(cls)));
    const Ref bdict = Ref::steal(PyType_GetDict(base));
    PyObject* randint = entry(cdict.get(), st.randint);
    PyObject* randrange = entry(cdict.get(), st.randrange);
    PyObject* randbelow = entry(cdict.get(), st._randbelow);
    PyObject* getrandbits = entry(bdict.get(), st.getrandbits);
    PyObject* getstate = entry(bdict.get(), st.getstate);
    PyObject* setstate = entry(bdict.get(), st.setstate);
    if (!randint || !PyFunction_Check(randint) || !randrange || !PyFunction_Check(randrange) ||
        !randbelow || !PyFunction_Check(randbelow) || !is_method_descriptor(getrandbits) ||
        !is_method_descriptor(getstate) || !is_method_descriptor(setstate))
        return;
    PyObject* index = entry(PyFunction_GET_GLOBALS(randrange), st._index);  // what randrange calls
    if (!index) return;
    o.random = new_ref(random);
    o.generator_class = new_ref(cls);
    o.randint = new_ref(randint);
    o.randint_code = new_ref(PyFunction_GET_CODE(randint));
    o.randrange = new_ref(randrange);
    o.randrange_code = new_ref(PyFunction_GET_CODE(randrange));
    o.randrange_defaults = new_ref(PyFunction_GET_DEFAULTS(randrange));
    o.randbelow = new_ref(randbelow);
    o.randbelow_code = new_ref(PyFunction_GET_CODE(randbelow));
    o.getrandbits = new_ref(getrandbits);
    o.index = new_ref(index);
    o.getstate = new_ref(getstate);
    o.setstate = new_ref(setstate);
    PyObject* c_type = reinterpret_cast<PyObject*>(base);
    if (state_in_place(c_type, getstate, setstate, getrandbits)) o.state_type = new_ref(c_type);
}

bool same_code(PyObject* function, PyObject* code) { return PyFunction_GET_CODE(function) == code; }

// The class attribute as an instance would find it, when no instance value
// overrides it.
bool class_method_is(PyObject* cls, PyObject* name, PyObject* original) {
    return _PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls), name) == original;
}

std::optional<exact::Amount> amount(PyObject* x) {
    if (PyLong_CheckExact(x)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (overflow != 0) return std::nullopt;
        return exact::Amount::integer(v);
    }
    if (PyFloat_CheckExact(x)) return exact::Amount::floating(PyFloat_AS_DOUBLE(x));
    return std::nullopt;
}

}  // namespace

void capture_originals(PyObject* module) {
    Originals& o = state(module).originals;
    take(o, module);
    if (!o.random) {  // not the standard module: nothing to compare against
        Py_CLEAR(o.simulator);
        Py_CLEAR(o.round);
        Py_CLEAR(o.range);
    }
}

bool plan(exact::Plan& p, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
          PyObject* max_loss) {
    auto bu = amount(base_unit), ib = amount(initial_balance);
    auto g = amount(goal), ml = amount(max_loss);
    return bu && ib && g && ml && exact::plan(p, *bu, *ib, *g, *ml) &&
           !(p.final && p.planned_to == 0);  // not even the first stake is exact
}

bool pristine_builtins(const lookups::Scope& names) {
    const Originals& o = names.state().originals;
    return o.random && names.find(lookups::round) == o.round &&
           names.find(lookups::range) == o.range;
}

namespace {

// What the generator's functions could lose without a change to any dict.
bool functions_unchanged(const Originals& o) {
    return same_code(o.randint, o.randint_code) && same_code(o.randrange, o.randrange_code) &&
           PyFunction_GET_DEFAULTS(o.randrange) == o.randrange_defaults &&
           same_code(o.randbelow, o.randbelow_code);
}

// The generator a bound randint is bound to, when calling it would run the
// original randint(0, 36) of random.Random, through randrange, _randbelow
// and getrandbits, none of them replaced on the generator's class (a
// subclass may add anything else) or the instance, nor _index in their
// module; NULL otherwise. Borrowed.
PyObject* original_generator(const State& st, PyObject* randint) {
    const Originals& o = st.originals;
    if (!o.random || !randint || !PyMethod_Check(randint) ||
        PyMethod_GET_FUNCTION(randint) != o.randint)
        return nullptr;
    PyObject* generator = PyMethod_GET_SELF(randint);
    // An instance whose attributes are found the ordinary way
    PyTypeObject* type = Py_TYPE(generator);
    if (!PyObject_TypeCheck(generator, reinterpret_cast<PyTypeObject*>(o.generator_class)) ||
        !Py_IS_TYPE(type, &PyType_Type) || type->tp_getattro != PyObject_GenericGetAttr)
        return nullptr;
    if (!functions_unchanged(o)) return nullptr;
    if (entry(PyFunction_GET_GLOBALS(o.randrange), st._index) != o.index) return nullptr;
    PyObject* cls = reinterpret_cast<PyObject*>(type);
    if (!class_method_is(cls, st.randrange, o.randrange) ||
        !class_method_is(cls, st._randbelow, o.randbelow) ||
        !class_method_is(cls, st.getrandbits, o.getrandbits))
        return nullptr;
    Ref own = Ref::steal(PyObject_GenericGetDict(generator, nullptr));
    for (PyObject* name : {st.randrange, st._randbelow, st.getrandbits})
        if (capi::check(PyDict_Contains(own.get(), name))) return nullptr;
    return generator;
}

// A kept finding still holds while the random module is a plain module,
// the generator has the type it had, the type the version tag it had (a
// change to the class or to any of its bases gives it a new one), the
// instance the dict it had, and the functions their code: what no watched
// dict shows.
bool still_holds(const Originals& o, const lookups::Finding& f) {
    if (!PyModule_CheckExact(o.random)) return false;
    PyTypeObject* type = Py_TYPE(f.generator);
    if (type != f.type || type->tp_version_tag != f.version || !Py_IS_TYPE(type, &PyType_Type) ||
        type->tp_getattro != PyObject_GenericGetAttr || !functions_unchanged(o))
        return false;
    const Ref own = Ref::steal(PyObject_GenericGetDict(f.generator, nullptr));
    return own.get() == f.own_dict;
}

// Keeps what the check found, watching the dicts it read besides the
// module's namespace and the built-ins: the random module's, the one
// randrange finds _index in, the instance's own.
void keep(const lookups::Scope& names, PyObject* random, PyObject* generator, bool simulator,
          std::uint64_t at) {
    PyTypeObject* type = Py_TYPE(generator);
    if (type->tp_version_tag == 0) return;  // a type without one is checked every time
    const Ref own = Ref::steal(PyObject_GenericGetDict(generator, nullptr));
    for (PyObject* dict : {PyModule_GetDict(random),
                           PyFunction_GET_GLOBALS(names.state().originals.randrange), own.get()})
        if (!names.watch(dict)) return;
    names.keep({generator, type, type->tp_version_tag, own.get(), simulator}, at);
}

}  // namespace

PyObject* pristine_generator(const lookups::Scope& names, bool for_percentage) {
    const State& st = names.state();
    const Originals& o = st.originals;
    if (const lookups::Finding* found = names.finding())
        if ((found->simulator || !for_percentage) && still_holds(o, *found))
            return found->generator;

    const std::optional<std::uint64_t> at = names.count();
    if (!pristine_builtins(names)) return nullptr;
    const bool simulator = names.find(lookups::Tervik_Simulator) == o.simulator;
    if (for_percentage && !simulator) return nullptr;
    PyObject* random = names.find(lookups::random);
    if (random != o.random || !PyModule_CheckExact(random)) return nullptr;
    PyObject* rdict = PyModule_GetDict(random);
    PyObject* generator = entry(rdict, st._inst);
    if (!generator || original_generator(st, entry(rdict, st.randint)) != generator) return nullptr;
    if (at) keep(names, random, generator, simulator, *at);
    return generator;
}

std::optional<unsigned> draw(PyObject* module, PyObject* randint) {
    const State& st = state(module);
    PyObject* generator = original_generator(st, randint);
    if (!generator || !st.originals.state_type ||
        !PyObject_TypeCheck(generator, reinterpret_cast<PyTypeObject*>(st.originals.state_type)))
        return std::nullopt;
    Lease lease(st.originals, generator);
    const unsigned pocket = spins::pocket(lease.words(), lease.index());
    lease.write();
    return pocket;
}

Runs::Runs(PyObject* module, exact::Plan& plan, bool for_percentage, PyObject* generator)
    : module_(module), plan_(plan), for_percentage_(for_percentage), refills_(kRefillsPerCheck) {
    lease_.emplace(state(module).originals, generator);
}

Runs::~Runs() = default;

void Runs::finish() {
    if (!lease_) return;
    lease_->write();
    lease_.reset();
}

exact::End Runs::play(exact::Run& run) {
    if (!for_percentage_) {  // a single run: most end within its first spins
        const exact::End end =
            exact::play_first(plan_, lease_->words(), lease_->index(), run, kFirstSpins);
        if (end == exact::End::generic) finish();
        if (end != exact::End::paused) return end;
    }
    for (;;) {
        const exact::End end = exact::play(plan_, lease_->stream(), run, refills_);
        if (end == exact::End::generic) {
            finish();
            return end;
        }
        if (end != exact::End::paused) return end;
        // A signal handler is Python code that may use the generator or
        // rebind anything: it sees the generator as the runs left it, and
        // the runs go on from what it left.
        finish();
        capi::check(PyErr_CheckSignals());
        PyObject* generator = pristine_generator(lookups::Scope(module_), for_percentage_);
        if (!generator) return exact::End::generic;
        lease_.emplace(state(module_).originals, generator);
        refills_ = kRefillsPerCheck;
    }
}

}  // namespace tervik::native
