// Marker-block removal: a block starts at any line holding a marker and
// ends on the line where the count of opening minus closing tokens falls
// to 0 or below. Nothing is caught.
#include "functions.hpp"
#include "iteration.hpp"
#include "ops.hpp"
#include "state.hpp"
#include "text_file.hpp"

namespace installer {
namespace {

using capi::Ref;

// Tokens whose counts nest a block: "<div" / "</div>", "{" / "}".
struct Nesting {
    const char* opening;
    const char* closing;
};

// Whether any marker occurs in line; start_markers is iterated anew each time.
bool starts_block(PyObject* line, PyObject* start_markers) {
    return capi::any(start_markers,
                     [&](const Ref& marker) { return capi::contains(line, marker); });
}

Py_ssize_t count(PyObject* module, PyObject* line, const Ref& token) {
    Ref n = capi::call_method(line, state(module).count, token);
    const Py_ssize_t value = PyLong_AsSsize_t(n.get());
    if (value == -1 && PyErr_Occurred()) throw capi::PyErrOccurred();
    return value;
}

// The lines outside the blocks, in order.
Ref kept(PyObject* module, Nesting nesting, PyObject* lines, PyObject* start_markers) {
    Ref opening = capi::str(nesting.opening);
    Ref closing = capi::str(nesting.closing);
    Ref new_lines = Ref::steal(PyList_New(0));
    bool in_block = false;
    Py_ssize_t open_count = 0;

    capi::for_each(lines, [&](const Ref& line) {
        if (starts_block(line.get(), start_markers)) {
            in_block = true;
            open_count = 0;
        }
        if (in_block) {
            open_count += count(module, line.get(), opening) - count(module, line.get(), closing);
            if (open_count <= 0) in_block = false;
        } else {
            capi::check(PyList_Append(new_lines.get(), line.get()));
        }
    });
    return new_lines;
}

Ref delete_blocks(PyObject* module, Nesting nesting, PyObject* file_path,
                  PyObject* start_markers) {
    edit_file(module, file_path,
              [&](PyObject* lines) { return kept(module, nesting, lines, start_markers); });
    return Ref::own(Py_None);
}

}  // namespace

Ref delete_blocks_from_html_file(PyObject* module, PyObject* file_path, PyObject* start_markers) {
    return delete_blocks(module, {"<div", "</div>"}, file_path, start_markers);
}

Ref delete_blocks_from_js_file(PyObject* module, PyObject* file_path, PyObject* start_markers) {
    return delete_blocks(module, {"{", "}"}, file_path, start_markers);
}

}  // namespace installer
