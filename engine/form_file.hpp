// The option the host saved in its form file, for a live run started
// without one.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace tervik {

// The option label the host saved in its form file, waiting until it is there.
capi::Ref take_form_option(PyObject* module);

}  // namespace tervik
