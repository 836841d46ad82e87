// The lock that hosts started together take while they edit the front end,
// so that each text goes in once: a file beside the front end, created
// exclusively, portable to every system the interpreter runs on.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace installer {

class InstallLock {
public:
    // Creates the file at path, waiting a bounded time while another process
    // has it. Raises that last FileExistsError when the wait runs out. When
    // the file cannot be made for any other reason (a missing folder, one
    // that takes no new file), nothing is held: the edits then meet that
    // reason themselves and report it.
    InstallLock(PyObject* module, PyObject* path);
    // Removes the file, if held, on every way out; an error being raised
    // stays the error.
    ~InstallLock();

    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

private:
    PyObject* module_;
    capi::Ref os_;
    capi::Ref path_;
    bool held_ = false;
};

}  // namespace installer
