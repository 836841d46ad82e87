// The host's saved form: reading the file and picking the chosen option.
#include "functions.hpp"
#include "state.hpp"

namespace tervik {

capi::Ref read_data_from_file(PyObject*, PyObject*) {
    capi::raise(PyExc_NotImplementedError, "read_data_from_file");
}

capi::Ref process_data(PyObject*, PyObject*) {
    capi::raise(PyExc_NotImplementedError, "process_data");
}

}  // namespace tervik
