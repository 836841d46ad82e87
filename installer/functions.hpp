// The module's five functions, called with their arguments already bound.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace installer {

// Each puts code_to_add in after the first line holding target_line, as its
// documentation says; an Exception is reported on the console, not raised.
capi::Ref add_code_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                              PyObject* target_line);
capi::Ref add_code_after_two_lines(PyObject* module, PyObject* file_path,
                                   PyObject* code_to_add, PyObject* target_line);
capi::Ref add_code_after_three_lines(PyObject* module, PyObject* file_path,
                                     PyObject* code_to_add, PyObject* target_line);

// Each removes the blocks that start at a line holding one of start_markers.
capi::Ref delete_blocks_from_html_file(PyObject* module, PyObject* file_path,
                                       PyObject* start_markers);
capi::Ref delete_blocks_from_js_file(PyObject* module, PyObject* file_path,
                                     PyObject* start_markers);

}  // namespace installer
