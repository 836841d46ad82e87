// Per-module state: the interned names the installer looks up and binds by.
#pragma once

#include <Python.h>

#include "module_state.hpp"

// Every name the installer interns, once; `state.name` is then the
// interned str of that name.
#define INSTALLER_NAMES(X, S)                                                           \
    /* parameters */                                                                    \
    X(file_path) X(code_to_add) X(target_line) X(start_markers)                         \
    /* module globals */                                                                \
    X(os) X(sys) X(add_code_after_line) X(add_code_after_two_lines)                     \
    X(add_code_after_three_lines) X(code1) X(code2) X(code3) X(code4) X(base_path)      \
    X(file_path_html) X(file_path_js) X(_MEIPASS)                                       \
    /* built-ins, and the module's own file */                                          \
    X(open) X(print) S(dunder_file, "__file__")                                         \
    /* modules, attributes and methods */                                               \
    X(tempfile) X(stat) X(fcntl) X(msvcrt) X(time) X(path) X(abspath) X(dirname)        \
    X(basename) X(join) X(realpath) X(normcase) X(exists) X(samestat) X(urandom)        \
    X(hex) X(gettempdir) X(chmod) X(st_mode) X(st_uid) X(S_IMODE) X(S_ISDIR)            \
    X(replace) X(remove) X(listdir) X(mkdir) X(lstat) X(fstat) X(getuid) X(fsencode)    \
    X(name) X(O_RDWR) X(O_CREAT) X(O_EXCL) X(lseek) S(seek_set, "SEEK_SET") X(close)    \
    X(read) X(readlines) X(writelines) X(write) X(endswith) X(startswith) X(rstrip)     \
    X(count) X(sleep) X(flock) X(LOCK_EX) X(LOCK_NB) X(LOCK_UN) X(locking)              \
    X(LK_NBLCK) X(LK_UNLCK)

namespace installer {

// Nothing but the names, as capi::ObjectSlots walks it.
struct State {
    INSTALLER_NAMES(CAPI_NAME_FIELD, CAPI_SPELLED_FIELD)

    static constexpr const char* names[] = {INSTALLER_NAMES(CAPI_NAME_TEXT, CAPI_SPELLED_TEXT)};
};

inline State& state(PyObject* module) {
    return *static_cast<State*>(PyModule_GetState(module));
}

}  // namespace installer
