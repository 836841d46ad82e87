// A lock that the operating system holds for an open file and lets go of
// when the file is closed or its process ends, however it ends: so a lock
// whose holder is gone holds nothing. It is taken through the interpreter's
// own modules: fcntl.flock on POSIX, msvcrt.locking on Windows.
#pragma once

#include <Python.h>

#include <initializer_list>

#include "refs.hpp"

namespace installer {

// The flags of module (os, fcntl) of the given names, or'ed together.
capi::Ref os_flags(const capi::Ref& module, std::initializer_list<PyObject*> names);

class FileLock {
public:
    // Opens the file at path, making it if missing, and waits as long as
    // another open file holds its lock. Raises what os.open raises.
    FileLock(PyObject* module, PyObject* path);
    // Removes the file and lets go, on every way out; an error being raised
    // stays the error. A thread that has lost the interpreter at shutdown
    // touches nothing: the lock goes with the process, and the file left
    // holds nothing.
    ~FileLock() noexcept(false);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    // A file descriptor, closed on every way out.
    struct Descriptor {
        PyObject* module;
        capi::Ref os;
        capi::Ref fd;
        ~Descriptor() noexcept(false);
        void close();
    };

    capi::Ref path_;
    bool windows_;
    Descriptor file_;
};

}  // namespace installer
