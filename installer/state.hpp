// Per-module state: the interned names the installer looks up and binds by.
#pragma once

#include <Python.h>

// Every identifier the installer interns, once; `state.name` is then the
// interned str of that name.
#define INSTALLER_IDENTIFIERS(X)                                                        \
    /* parameters */                                                                    \
    X(file_path) X(code_to_add) X(target_line) X(start_markers)                         \
    /* module globals */                                                                \
    X(os) X(sys) X(add_code_after_line) X(add_code_after_two_lines)                     \
    X(add_code_after_three_lines) X(code1) X(code2) X(code3) X(code4) X(base_path)      \
    X(file_path_html) X(file_path_js) X(_MEIPASS)                                       \
    /* built-ins */                                                                     \
    X(open) X(print)                                                                    \
    /* modules, attributes and methods */                                               \
    X(tempfile) X(stat) X(path) X(abspath) X(dirname) X(join) X(realpath) X(mkstemp)    \
    X(chmod) X(st_mode) X(S_IMODE) X(replace) X(remove) X(close) X(read) X(readlines)   \
    X(writelines) X(write) X(endswith) X(rstrip) X(count) X(dir) X(time) X(monotonic)    \
    X(sleep) X(O_WRONLY) X(O_CREAT) X(O_EXCL)

namespace installer {

struct State {
#define INSTALLER_FIELD(name) PyObject* name;
    INSTALLER_IDENTIFIERS(INSTALLER_FIELD)
#undef INSTALLER_FIELD
    PyObject* dunder_file;  // "__file__"
};

inline State& state(PyObject* module) {
    return *static_cast<State*>(PyModule_GetState(module));
}

}  // namespace installer
