// What the cache relies on of CPython 3.12: a dict watcher
// (PyDict_AddWatcher, PyDict_Watch) is called, under the interpreter lock,
// before every change to a watched dict takes effect (an item added,
// replaced or deleted, the dict cleared, cloned into or deallocated), and
// the module's namespace, once made, is the same dict for the module's
// life. The built-ins a C function sees are those of the calling frame
// (PyEval_GetBuiltins), fixed for that frame; only the ones seen at load
// are watched, and any others are looked up every time, as without the
// cache. An interpreter has 8 watcher slots: with none free, every lookup
// goes to the dicts.
//
// Each change to any watched dict counts once; values found while the count
// stayed the same are still what the dicts hold. Cached values are borrowed:
// a change counts before it can drop one. The native path has more dicts
// watched (the random module's, the generator's own) for the finding it
// keeps: one more change it counts.
#include "lookups.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "ops.hpp"
#include "state.hpp"

namespace tervik::lookups {

namespace {

// Shared by every module object in every interpreter: a change anywhere
// only costs the others a fresh lookup.
std::atomic<std::uint64_t> changes{0};

int on_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    changes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

PyObject* name_of(const State& st, Name name) {
    switch (name) {
        case round: return st.round;
        case range: return st.range;
        case random: return st.random;
        default: return st.Tervik_Simulator;
    }
}

}  // namespace

struct Cache {
    int watcher = -1;
    PyObject* namespace_ = nullptr;  // borrowed: the module keeps it past its state
    PyObject* builtins = nullptr;    // owned
    std::uint64_t counted = 0;       // `changes` when the values were found
    std::array<PyObject*, kNames> values{};
    std::array<bool, kNames> known{};
    std::optional<Finding> finding;  // found at `counted`
};

namespace {

void release(PyObject* capsule) {
    auto* cache = static_cast<Cache*>(PyCapsule_GetPointer(capsule, nullptr));
    if (!cache) {
        PyErr_Clear();
        return;
    }
    const capi::PendingError pending;
    if (cache->watcher >= 0) {
        if (PyDict_Unwatch(cache->watcher, cache->namespace_) < 0 ||
            PyDict_Unwatch(cache->watcher, cache->builtins) < 0 ||
            PyDict_ClearWatcher(cache->watcher) < 0)
            PyErr_Clear();
    }
    Py_XDECREF(cache->builtins);
    delete cache;
}

// Whatever was found at an earlier count.
void forget(Cache& cache, std::uint64_t now) {
    cache.known.fill(false);
    cache.finding.reset();
    cache.counted = now;
}

// NULL only while the module is being made or torn down
Cache* cache_of(const State& st) {
    return st.lookups ? static_cast<Cache*>(PyCapsule_GetPointer(st.lookups, nullptr)) : nullptr;
}

}  // namespace

void install(PyObject* module) {
    State& st = state(module);
    auto* cache = new Cache;
    capi::Ref capsule = capi::Ref::steal_or_null(PyCapsule_New(cache, nullptr, release));
    if (!capsule) {
        delete cache;
        throw capi::PyErrOccurred();
    }
    cache->namespace_ = PyModule_GetDict(module);
    cache->builtins = Py_NewRef(PyEval_GetBuiltins());
    st.lookups = capsule.release();

    const int watcher = PyDict_AddWatcher(on_change);
    if (watcher < 0) {  // no slot free: look up every time
        PyErr_Clear();
        return;
    }
    cache->watcher = watcher;
    if (PyDict_Watch(watcher, cache->namespace_) < 0 || PyDict_Watch(watcher, cache->builtins) < 0)
        throw capi::PyErrOccurred();  // the capsule, in the state, lets the watcher go
}

Scope::Scope(PyObject* module)
    : module_(module), state_(&tervik::state(module)), cache_(cache_of(*state_)) {
    if (cache_ && (cache_->watcher < 0 || PyEval_GetBuiltins() != cache_->builtins))
        cache_ = nullptr;
}

PyObject* Scope::find(Name name) const {
    if (!cache_) return capi::detail::find_global(module_, name_of(*state_, name));
    Cache& cache = *cache_;
    const std::uint64_t now = changes.load(std::memory_order_relaxed);
    if (now != cache.counted) forget(cache, now);
    if (cache.known[name]) return cache.values[name];
    PyObject* found = capi::detail::find_global(module_, name_of(*state_, name));
    // A key's __eq__ may change the dicts during the lookup itself.
    if (changes.load(std::memory_order_relaxed) == now) {
        cache.values[name] = found;
        cache.known[name] = true;
    }
    return found;
}

std::optional<std::uint64_t> Scope::count() const {
    if (!cache_) return std::nullopt;
    return changes.load(std::memory_order_relaxed);
}

bool Scope::watch(PyObject* dict) const {
    if (!cache_) return false;
    capi::check(PyDict_Watch(cache_->watcher, dict));
    return true;
}

const Finding* Scope::finding() const {
    if (!cache_ || !cache_->finding) return nullptr;
    const std::uint64_t now = changes.load(std::memory_order_relaxed);
    if (now != cache_->counted) {
        forget(*cache_, now);
        return nullptr;
    }
    return &*cache_->finding;
}

void Scope::keep(const Finding& found, std::uint64_t at) const {
    if (!cache_ || changes.load(std::memory_order_relaxed) != at) return;
    if (at != cache_->counted) forget(*cache_, at);
    cache_->finding = found;
}

capi::Ref Scope::global(Name name) const {
    if (PyObject* found = find(name)) return capi::Ref::own(found);
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name_of(*state_, name));
    throw capi::PyErrOccurred();
}

}  // namespace tervik::lookups
