// Text files read and written through the interpreter's own open, so that
// decoding, newline translation and error texts are exactly Python's.
#pragma once

#include <Python.h>

#include <functional>

#include "refs.hpp"

namespace installer {

// open(file_path, "r").readlines(), the file closed as a with block does
capi::Ref read_lines(PyObject* module, PyObject* file_path);

// Given the file's lines, the lines to write in their place, or an empty
// Ref to leave the file as it is.
using Edit = std::function<capi::Ref(PyObject* lines)>;

// Reads file_path's lines and writes back what edit makes of them, as
// open(file_path, "w").writelines(...) would. The new text goes to a file
// beside the original that then replaces it; only a folder that refuses
// new files for lack of permission gets the text written in place, and
// then the original bytes go back if that write fails. Should the file
// have changed by the time it is replaced, edit is made again on what it
// holds then, so another writer's change is never lost.
void edit_file(PyObject* module, PyObject* file_path, const Edit& edit);

// print("An error occurred: " + str(error)) for the error being raised,
// which is then cleared.
void report_error(PyObject* module);

}  // namespace installer
