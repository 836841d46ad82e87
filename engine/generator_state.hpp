// The default generator's state, leased for the native runs: read and
// written in place in the C generator object when its layout was verified
// at load, through getstate and setstate otherwise.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>

#include "originals.hpp"
#include "refs.hpp"
#include "spins.hpp"

namespace tervik::native {

// True when instances of c_type hold the generator's state in the struct
// below, as getstate, setstate and getrandbits (its C methods) show on a
// fresh instance. Run once at load; any failure means "no".
bool state_in_place(PyObject* c_type, PyObject* getstate, PyObject* setstate,
                    PyObject* getrandbits);

// The generator's words and read index while the runs use them, handed back
// exactly once: by write(), or on the way out of an exception.
class Lease {
public:
    Lease(const Originals& o, PyObject* generator);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // The generator's own words and index (a copy of them on the
    // getstate route): what a spin read from them moves the generator.
    std::uint32_t* words() { return words_; }
    int& index() { return *index_; }

    // Runs the rest through a stream of whole blocks from here on.
    spins::Stream& stream();

    // Hands the state back: the stream's position, if there is one, and on
    // the getstate route through setstate (throws if that fails).
    void write();

private:
    const Originals& o_;
    capi::Ref generator_;
    // Both on the heap: a lease is held while Python code may call back
    // into the engine, and each level of that must stay small on the stack.
    std::unique_ptr<mt::State> copy_;  // on the getstate route
    std::uint32_t* words_;
    int* index_;
    std::unique_ptr<spins::Stream> stream_;
    bool written_ = false;
};

}  // namespace tervik::native
