// The module Add_strategy_Tervik: its five functions and their argument
// binding; executing the module installs the strategy into the host's
// front end.
#include <Python.h>

#include <array>

#include "binder.hpp"
#include "functions.hpp"
#include "installation.hpp"
#include "module_state.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::bound_call;
using capi::Ref;

template <Insertion insertion>
PyObject* add_code_entry(const char* name, PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<3>(name, {st.file_path, st.code_to_add, st.target_line}, 0, args, nargs,
                         kwnames, [&](PyObject* const* a) {
                             return add_code(m, insertion, a[0], a[1], a[2]);
                         });
}

PyObject* after_line_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    return add_code_entry<Insertion::after_line>("add_code_after_line", m, args, nargs, kwnames);
}

PyObject* after_two_lines_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) noexcept {
    return add_code_entry<Insertion::after_two_lines>("add_code_after_two_lines", m, args, nargs,
                                                      kwnames);
}

PyObject* after_three_lines_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) noexcept {
    return add_code_entry<Insertion::after_three_lines>("add_code_after_three_lines", m, args,
                                                        nargs, kwnames);
}

PyObject* delete_blocks_entry(const char* name, Nesting nesting, PyObject* m,
                              PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept {
    const State& st = state(m);
    return bound_call<2>(name, {st.file_path, st.start_markers}, 0, args, nargs, kwnames,
                         [&](PyObject* const* a) { return delete_blocks(m, nesting, a[0], a[1]); });
}

PyObject* html_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    return delete_blocks_entry("delete_blocks_from_html_file", {"<div", "</div>"}, m, args, nargs,
                               kwnames);
}

PyObject* js_entry(PyObject* m, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
    return delete_blocks_entry("delete_blocks_from_js_file", {"{", "}"}, m, args, nargs, kwnames);
}

// In binding order. The removal functions' documentation is the host's
// own text, kept as it is after the signature line.
PyMethodDef functions[] = {
    {"add_code_after_line", capi::fastcall(after_line_entry), METH_FASTCALL | METH_KEYWORDS,
     "add_code_after_line($module, /, file_path, code_to_add, target_line)\n--\n\n"
     "Insert code_to_add in place of the line feed of the first line holding target_line."},
    {"add_code_after_two_lines", capi::fastcall(after_two_lines_entry), METH_FASTCALL | METH_KEYWORDS,
     "add_code_after_two_lines($module, /, file_path, code_to_add, target_line)\n--\n\n"
     "Insert code_to_add after the first line holding target_line and a copy of the line "
     "after it."},
    {"add_code_after_three_lines", capi::fastcall(after_three_lines_entry),
     METH_FASTCALL | METH_KEYWORDS,
     "add_code_after_three_lines($module, /, file_path, code_to_add, target_line)\n--\n\n"
     "Insert code_to_add after the first line holding target_line and a copy of the three "
     "lines after it."},
    {"delete_blocks_from_html_file", capi::fastcall(html_entry), METH_FASTCALL | METH_KEYWORDS,
     "delete_blocks_from_html_file($module, /, file_path, start_markers)\n--\n\n"
     "\n"
     "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
     "    until the corresponding closing tag.\n"
     "    \n"
     "    :param file_path: Path to the HTML file.\n"
     "    :param start_markers: List of start markers that signify the beginning of a block to "
     "remove.\n"
     "    "},
    {"delete_blocks_from_js_file", capi::fastcall(js_entry), METH_FASTCALL | METH_KEYWORDS,
     "delete_blocks_from_js_file($module, /, file_path, start_markers)\n--\n\n"
     "\n"
     "    Removes all blocks of code in a file starting with any marker in start_markers until "
     "the next closing brace.\n"
     "    \n"
     "    :param file_path: Path to the JavaScript file.\n"
     "    :param start_markers: List of start markers that signify the beginning of a block to "
     "remove.\n"
     "    "},
    {nullptr, nullptr, 0, nullptr},
};

void intern_names(State& st) {
#define INSTALLER_INTERN(name) st.name = capi::interned(#name).release();
    INSTALLER_IDENTIFIERS(INSTALLER_INTERN)
#undef INSTALLER_INTERN
    st.dunder_file = capi::interned("__file__").release();
}

// Runs when the module is executed, so its own __file__ is already set.
int exec_module(PyObject* m) noexcept {
    return capi::guarded_status([&] {
        State& st = state(m);
        intern_names(st);
        capi::import_and_bind(m, st.os);
        capi::import_and_bind(m, st.sys);
        capi::check(PyModule_AddFunctions(m, functions));
        install(m);
    });
}

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Tervik(void) {
    return capi::init_module<installer::State, installer::exec_module>(
        "Add_strategy_Tervik",
        "Installs the Tervik strategy into the host's page and script when imported.");
}
