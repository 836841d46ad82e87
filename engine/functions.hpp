// The typed implementations behind the module's six entry points.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace tervik {

// Gives None when os.stat reports size 0, without opening the file; otherwise the parsed JSON,
// with the file closed afterwards. take_form_option takes None to mean the form is not there yet
// and reads again.
capi::Ref read_data_from_file(PyObject* module, PyObject* file_path);
// Calls the data's own get with a single key, so a dict without that key gives None rather than a
// KeyError.
capi::Ref process_data(PyObject* module, PyObject* data);

// liveStats stays an object rather than a bool because shows_graph tests its truth anew at each
// step.
capi::Ref tervik_strategy(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                          PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                          PyObject* max_loss, PyObject* number, PyObject* to_addr,
                          PyObject* version, PyObject* liveStats);

capi::Ref tervik_simulator(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                           PyObject* goal, PyObject* max_loss);

capi::Ref tervik_percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                            PyObject* goal, PyObject* max_loss, PyObject* username,
                            PyObject* already_checked);

capi::Ref tervik_optimal_base_unit(PyObject* module, PyObject* casino, PyObject* table,
                                   PyObject* currency, PyObject* initial_balance, PyObject* goal,
                                   PyObject* max_loss, PyObject* username);

}  // namespace tervik
