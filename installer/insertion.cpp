// Anchored insertion: the text goes in after the first line holding the
// anchor; every Exception is reported on the console, never raised.
#include "functions.hpp"
#include "ops.hpp"
#include "state.hpp"
#include "text_file.hpp"

namespace installer {
namespace {

using capi::Ref;

Ref concat(const char* head, PyObject* middle, const char* tail = "") {
    return capi::add(capi::add(capi::str(head), middle), capi::str(tail));
}

void append(const Ref& list, PyObject* item) { capi::check(PyList_Append(list.get(), item)); }

// The lines with code_to_add put in after the anchor line and `copies`
// copies of the lines after it; with no copies, in place of the anchor
// line's own line feed. An empty Ref when no line holds the anchor.
Ref inserted(PyObject* module, Py_ssize_t copies, PyObject* lines, PyObject* code_to_add,
             PyObject* target_line) {
    const State& st = state(module);
    Ref sequence = Ref::steal(PySequence_Fast(lines, "readlines() must return a list"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
    PyObject* const* items = PySequence_Fast_ITEMS(sequence.get());

    Ref new_lines = Ref::steal(PyList_New(0));
    bool found = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* line = items[i];
        append(new_lines, line);
        if (!capi::contains(line, target_line) || found) continue;
        if (copies == 0) {
            Ref feed = capi::str("\n");
            if (capi::truth(capi::call_method(line, st.endswith, feed))) {
                Ref stripped = capi::call_method(line, st.rstrip, feed);
                capi::check(PyList_SetItem(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 1,
                                           stripped.release()));
            }
        } else if (i + copies < n) {
            for (Py_ssize_t k = 1; k <= copies; ++k) append(new_lines, items[i + k]);
        }
        append(new_lines, code_to_add);
        found = true;
    }
    if (!found) {
        Ref shown = Ref::steal(PyObject_Str(target_line));
        capi::print(module, st.print,
                    concat("Target line '", shown.get(), "' not found in file. Code not added."));
        return Ref();
    }
    return new_lines;
}

Ref add_code(PyObject* module, Py_ssize_t copies, PyObject* file_path, PyObject* code_to_add,
             PyObject* target_line) {
    try {
        edit_file(module, file_path, [&](PyObject* lines) {
            return inserted(module, copies, lines, code_to_add, target_line);
        });
    } catch (const capi::PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        report_error(module);
    }
    return Ref::own(Py_None);
}

}  // namespace

Ref add_code_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                        PyObject* target_line) {
    return add_code(module, 0, file_path, code_to_add, target_line);
}

Ref add_code_after_two_lines(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                             PyObject* target_line) {
    return add_code(module, 1, file_path, code_to_add, target_line);
}

Ref add_code_after_three_lines(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                               PyObject* target_line) {
    return add_code(module, 3, file_path, code_to_add, target_line);
}

}  // namespace installer
