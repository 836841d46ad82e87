// The live betting run at a casino table, through the host's operations.
#include "functions.hpp"
#include "state.hpp"

namespace tervik {

capi::Ref tervik_strategy(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*,
                          PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) {
    capi::raise(PyExc_NotImplementedError, "Tervik_Strategy");
}

}  // namespace tervik
