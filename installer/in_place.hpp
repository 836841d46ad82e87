// An edit written into the file itself, for a folder that refuses new
// files: it waits for every other such edit of the file, and a copy of the
// original kept meanwhile makes the file whole again after any end of the
// process, a kill included.
#pragma once

#include <Python.h>

#include "text_file.hpp"

namespace installer {

// edit_file for the file at file_path, whose own file is target. The lock
// and the copy are kept in a folder of this user's own under the
// temporary directory, named for target. The edit first puts back a copy
// that a dead process left, then reads; a failed write puts the original
// bytes back itself.
void edit_in_place(PyObject* module, PyObject* file_path, PyObject* target, const Edit& edit);

// The lock file, in that same folder (made if missing), of the edits in
// place of target, a file or a folder.
capi::Ref in_place_lock(PyObject* module, PyObject* target);

// Makes target whole again from the copy of its original that an edit in
// place kept and died before it was done, as the next such edit would.
// Nothing is made where there is nothing to put back.
void put_back_left_original(PyObject* module, PyObject* target);

}  // namespace installer
