// What the native simulation compares against: the objects the generic run
// would use, as they were when the module was loaded. A caller who rebinds
// or patches any of them sends the simulation the generic way.
#pragma once

#include <Python.h>

namespace tervik {

struct Originals {
    PyObject* simulator;  // the module's own Tervik_Simulator
    PyObject* round;      // the built-ins the module's namespace resolves
    PyObject* range;
    PyObject* random;     // the random module and its generator class
    PyObject* generator_class;
    PyObject* randint;  // the class's methods that randint(0, 36) runs through
    PyObject* randint_code;
    PyObject* randrange;
    PyObject* randrange_code;
    PyObject* randrange_defaults;
    PyObject* randbelow;
    PyObject* randbelow_code;
    PyObject* getrandbits;
    PyObject* index;     // random._index, which randrange calls
    PyObject* getstate;  // of the C base class: the bare 625-word state
    PyObject* setstate;
    PyObject* state_type;  // the C generator type, when its state is read in place
};

}  // namespace tervik
