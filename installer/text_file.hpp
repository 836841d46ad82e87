// Text files read and written through the interpreter's own open, so that
// decoding, newline translation and error texts are exactly Python's.
#pragma once

#include <Python.h>

#include <functional>

#include "refs.hpp"

namespace installer {

// open(file_path, "r").readlines(), the file closed as a with block does
capi::Ref read_lines(PyObject* module, PyObject* file_path);

// open(file_path, "r").read()
capi::Ref read_text(PyObject* module, PyObject* file_path);

// The whole file as bytes, and the file made to hold data.
capi::Ref read_bytes(PyObject* module, PyObject* file_path);
void write_bytes(PyObject* module, PyObject* file_path, const capi::Ref& data);

// open(file_path, "w").writelines(new_lines)
void write_lines(PyObject* module, PyObject* file_path, PyObject* new_lines);

// Raises as open(file_path, "w") would for a file that refuses writing
// (read only, locked), without emptying it.
void check_writable(PyObject* module, PyObject* file_path);

// Given the file's lines, the lines to write in their place, or an empty
// Ref to leave the file as it is.
using Edit = std::function<capi::Ref(PyObject* lines)>;

// Reads file_path's lines and writes back what edit makes of them, as
// open(file_path, "w").writelines(...) would. The new text goes to a file
// beside the original that then replaces it, so that a reader sees the old
// file or the new one and a failed or killed write leaves the original.
// Should the file have changed by the time it is replaced, edit is made
// again on what it holds then, so another writer's change is never lost.
// Only a folder that refuses new files for lack of permission gets the
// text written in place (edit_in_place).
void edit_file(PyObject* module, PyObject* file_path, const Edit& edit);

// Mends what edit_file left when its process died midway: removes the
// files it made beside file_path, and makes the file whole again where it
// was being written in place. Only for a caller that keeps every other
// edit of the file through edit_file away meanwhile.
void mend_left_files(PyObject* module, PyObject* file_path);

// print("An error occurred: " + str(error)) for the error being raised,
// which is then cleared.
void report_error(PyObject* module);

}  // namespace installer
