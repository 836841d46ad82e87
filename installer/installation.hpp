// What importing the module does to the host's page and script.
#pragma once

#include <Python.h>

namespace installer {

// Binds code1 to code4, base_path, file_path_html and file_path_js, then
// runs the four insertions.
void install(PyObject* module);

}  // namespace installer
