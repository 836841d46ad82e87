// Reading and writing the generator's state without the 625-int tuple.
//
// What this relies on, as CPython 3.12 builds the _random module
// (Modules/_randommodule.c): an instance of _random.Random, and so of any
// subclass such as random.Random, starts with
//
//     typedef struct { PyObject_HEAD int index; uint32_t state[624]; } RandomObject;
//
// getrandbits(k) for k <= 32 reads one word as genrand_uint32 does
// (mt::next: twist all 624 words first when index >= 624, then temper
// state[index++]); getstate() returns the 624 words and index, and
// setstate() sets them, with 0 <= index <= 624. Only the type's own C
// methods touch the struct, each under the interpreter lock, and the engine
// runs no Python code while it holds a lease. state_in_place checks the layout and the
// methods on a fresh instance once at load; when they do not agree, the
// state goes through getstate and setstate as any caller's would.
#include "generator_state.hpp"

#include <algorithm>

#include "ops.hpp"

namespace tervik::native {

using capi::Ref;

namespace {

struct RandomObject {
    PyObject_HEAD
    int index;
    std::uint32_t state[mt::kWords];
};

RandomObject* in_place(PyObject* generator) { return reinterpret_cast<RandomObject*>(generator); }

// (words..., index), the argument of setstate
Ref state_tuple(const mt::State& s) {
    Ref words = Ref::steal(PyTuple_New(mt::kWords + 1));
    for (int i = 0; i < mt::kWords; ++i)
        PyTuple_SET_ITEM(words.get(), i, Ref::steal(PyLong_FromUnsignedLong(s.words[i])).release());
    PyTuple_SET_ITEM(words.get(), mt::kWords, Ref::steal(PyLong_FromLong(s.index)).release());
    return words;
}

// The result of getstate, checked
mt::State from_tuple(const Ref& words) {
    if (!PyTuple_Check(words.get()) || PyTuple_GET_SIZE(words.get()) != mt::kWords + 1)
        capi::raise(PyExc_SystemError, "unexpected generator state");
    mt::State s{};
    for (int i = 0; i <= mt::kWords; ++i) {
        const unsigned long v = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(words.get(), i));
        if (v == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw capi::PyErrOccurred();
        if (i < mt::kWords) s.words[i] = static_cast<std::uint32_t>(v);
        else s.index = static_cast<int>(v);
    }
    if (s.index < 0 || s.index > mt::kWords)
        capi::raise(PyExc_SystemError, "unexpected generator state");
    return s;
}

bool holds(const RandomObject* r, const mt::State& s) {
    return r->index == s.index && std::equal(s.words.begin(), s.words.end(), r->state);
}

bool verified(PyObject* c_type, PyObject* getstate, PyObject* setstate, PyObject* getrandbits) {
    auto* type = reinterpret_cast<PyTypeObject*>(c_type);
    if (type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(RandomObject)) ||
        type->tp_itemsize != 0)
        return false;
    Ref fresh = Ref::steal(PyObject_CallNoArgs(c_type));
    if (!PyObject_TypeCheck(fresh.get(), type)) return false;
    RandomObject* r = in_place(fresh.get());

    // setstate lands in the struct...
    mt::State s{};
    for (int i = 0; i < mt::kWords; ++i)
        s.words[i] = 0x9e3779b9u * static_cast<std::uint32_t>(i + 1);
    s.index = 397;
    capi::call(setstate, fresh, state_tuple(s));
    if (!holds(r, s)) return false;
    // ...the struct is what getstate reports...
    for (auto& w : s.words) w = ~w;
    s.index = mt::kWords - 1;
    std::copy(s.words.begin(), s.words.end(), r->state);
    r->index = s.index;
    if (!holds(r, from_tuple(capi::call(getstate, fresh)))) return false;
    // ...and getrandbits reads it word by word, twisting at the end.
    const Ref bits = capi::integer(32);
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t expected = mt::next(s.words.data(), s.index);
        const unsigned long got = PyLong_AsUnsignedLong(capi::call(getrandbits, fresh, bits).get());
        if (PyErr_Occurred()) throw capi::PyErrOccurred();
        if (got != expected || !holds(r, s)) return false;
    }
    return true;
}

}  // namespace

bool state_in_place(PyObject* c_type, PyObject* getstate, PyObject* setstate,
                    PyObject* getrandbits) {
    try {
        return verified(c_type, getstate, setstate, getrandbits);
    } catch (const capi::PyErrOccurred&) {
        PyErr_Clear();  // the getstate route still works
        return false;
    }
}

Lease::Lease(const Originals& o, PyObject* generator) : o_(o), generator_(Ref::own(generator)) {
    if (o.state_type &&
        PyObject_TypeCheck(generator, reinterpret_cast<PyTypeObject*>(o.state_type))) {
        RandomObject* r = in_place(generator);
        if (r->index < 0 || r->index > mt::kWords)
            capi::raise(PyExc_SystemError, "unexpected generator state");
        words_ = r->state;
        index_ = &r->index;
    } else {
        copy_ = std::make_unique<mt::State>(from_tuple(capi::call(o.getstate, generator)));
        words_ = copy_->words.data();
        index_ = &copy_->index;
    }
}

Lease::~Lease() {
    // A thread ended at shutdown leaves the generator to the interpreter.
    if (written_ || !capi::holds_interpreter()) return;
    // Leaving on an exception (a signal, a failed call): keep it, but leave
    // the generator where the runs took it.
    const capi::PendingError pending;
    try {
        write();
    } catch (const capi::PyErrOccurred&) {
        PyErr_Clear();
    }
}

spins::Stream& Lease::stream() {
    if (!stream_) stream_ = std::make_unique<spins::Stream>(words_, *index_);
    return *stream_;
}

void Lease::write() {
    written_ = true;
    if (stream_) {
        const mt::State s = stream_->state();
        std::copy(s.words.begin(), s.words.end(), words_);
        *index_ = s.index;
    }
    if (copy_) capi::call(o_.setstate, generator_, state_tuple(*copy_));
}

}  // namespace tervik::native
