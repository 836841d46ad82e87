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

}  // namespace installer
