// The module's five functions, called with their arguments already bound.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace installer {

// How many lines after the anchor line are copied before the inserted
// text: 0 also strips the anchor line's own line feed.
enum class Insertion { after_line = 0, after_two_lines = 1, after_three_lines = 3 };

capi::Ref add_code(PyObject* module, Insertion insertion, PyObject* file_path,
                   PyObject* code_to_add, PyObject* target_line);

// Tokens whose counts nest a block: "<div" / "</div>", "{" / "}".
struct Nesting {
    const char* opening;
    const char* closing;
};

capi::Ref delete_blocks(PyObject* module, Nesting nesting, PyObject* file_path,
                        PyObject* start_markers);

}  // namespace installer
