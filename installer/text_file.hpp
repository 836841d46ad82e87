// Text files read and written through the interpreter's own open, so that
// decoding, newline translation and error texts are exactly Python's.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace installer {

// open(file_path, "r").readlines(), the file closed as a with block does
capi::Ref read_lines(PyObject* module, PyObject* file_path);

// open(file_path, "r").read()
capi::Ref read_text(PyObject* module, PyObject* file_path);

// Writes new_lines with writelines as open(file_path, "w") would, but
// through a file beside the target that then replaces it, so a failed
// write leaves the original as it was.
void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines);

// print(text)
void print(PyObject* module, PyObject* text);

}  // namespace installer
