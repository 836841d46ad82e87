#include "text_file.hpp"

#include <tuple>

#include "cleanup.hpp"
#include "iteration.hpp"
#include "module_state.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::PyErrOccurred;
using capi::Ref;

Ref open_file(PyObject* module, PyObject* file, const char* mode) {
    return capi::call(capi::global(module, state(module).open), file, capi::str(mode));
}

// The same, but an error of cleanup is dropped: the first stays the error.
template <class Cleanup>
[[noreturn]] void rethrow_ignoring(Cleanup&& cleanup) {
    capi::rethrow_after([&] {
        try {
            cleanup();
        } catch (const PyErrOccurred&) {
            PyErr_Clear();
        }
    });
}

// Runs body, then closes file whatever happened, as a with block does.
template <class Body>
auto with_file(PyObject* module, const Ref& file, Body&& body) {
    return capi::closing(file, state(module).close, body);
}

Ref read_bytes(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "rb");
    return with_file(module, file, [&] { return capi::call_method(file, state(module).read); });
}

void write_bytes(PyObject* module, PyObject* file_path, const Ref& data) {
    Ref file = open_file(module, file_path, "wb");
    with_file(module, file, [&] { return capi::call_method(file, state(module).write, data); });
}

void write_lines(PyObject* module, const Ref& file, PyObject* new_lines) {
    with_file(module, file,
              [&] { return capi::call_method(file, state(module).writelines, new_lines); });
}

// For a folder that takes no new file: the original bytes are kept and put
// back if the write fails, so the file is never left cut short.
void rewrite_in_place(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    Ref original = read_bytes(module, file_path);
    try {
        write_lines(module, open_file(module, file_path, "w"), new_lines);
    } catch (const PyErrOccurred&) {
        capi::rethrow_after([&] { write_bytes(module, file_path, original); });
    }
}

// tempfile.mkstemp(dir=folder), or an empty Ref when the folder refuses new
// files for lack of permission. Any other failure (no free inodes, say) is
// raised: writing in place then could leave the file cut short.
Ref make_file_beside(PyObject* module, const Ref& folder) {
    const State& st = state(module);
    Ref mkstemp = capi::getattr(capi::import_via_builtin(module, st.tempfile), st.mkstemp);
    Ref no_args = Ref::steal(PyTuple_New(0));
    Ref kwargs = Ref::steal(PyDict_New());
    capi::check(PyDict_SetItem(kwargs.get(), st.dir, folder.get()));
    try {
        return Ref::steal(PyObject_Call(mkstemp.get(), no_args.get(), kwargs.get()));
    } catch (const PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(PyExc_PermissionError)) throw;
        PyErr_Clear();
        return Ref();
    }
}

// The lines file_path holds now if they are not `lines`, else an empty Ref.
Ref changed_since(PyObject* module, PyObject* file_path, const Ref& lines) {
    Ref now = read_lines(module, file_path);
    if (capi::check(PyObject_RichCompareBool(now.get(), lines.get(), Py_EQ))) return Ref();
    return now;
}

// Writes new_lines in the place of file_path if it still holds `lines`;
// otherwise writes nothing and returns what it holds now.
Ref replace_unless_changed(PyObject* module, PyObject* file_path, const Ref& lines,
                           PyObject* new_lines) {
    const State& st = state(module);
    // Replacing the file would go round a file that refuses writing (read
    // only, locked); refuse as open(file_path, "w") would, with its error.
    Ref probe = open_file(module, file_path, "ab");
    capi::call_method(probe, st.close);

    Ref os = capi::import_via_builtin(module, st.os);
    Ref path = capi::getattr(os, st.path);
    Ref target = capi::call_method(path, st.realpath, file_path);  // a link's own file
    Ref made = make_file_beside(module, capi::call_method(path, st.dirname, target));
    if (!made) {
        Ref now = changed_since(module, file_path, lines);
        if (!now) rewrite_in_place(module, file_path, new_lines);
        return now;
    }
    Ref fd, temp;
    std::tie(fd, temp) = capi::unpack2(made.get());
    try {
        Ref file;
        try {
            file = open_file(module, fd.get(), "w");
        } catch (const PyErrOccurred&) {
            rethrow_ignoring([&] { capi::call_method(os, st.close, fd); });
        }
        with_file(module, file, [&] {
            Ref mode = capi::getattr(capi::call_method(os, st.stat, target), st.st_mode);
            Ref stat = capi::import_via_builtin(module, st.stat);
            Ref bits = capi::call_method(stat, st.S_IMODE, mode);
            capi::call_method(os, st.chmod, temp, bits);
            return capi::call_method(file, st.writelines, new_lines);
        });
        Ref now = changed_since(module, file_path, lines);
        if (now)
            capi::call_method(os, st.remove, temp);
        else
            capi::call_method(os, st.replace, temp, target);
        return now;
    } catch (const PyErrOccurred&) {
        rethrow_ignoring([&] { capi::call_method(os, st.remove, temp); });
    }
}

}  // namespace

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "r");
    return with_file(module, file,
                     [&] { return capi::call_method(file, state(module).readlines); });
}

void edit_file(PyObject* module, PyObject* file_path, const Edit& edit) {
    Ref lines = read_lines(module, file_path);
    while (Ref new_lines = edit(lines.get())) {
        Ref now = replace_unless_changed(module, file_path, lines, new_lines.get());
        if (!now) return;
        lines = std::move(now);
    }
}

void report_error(PyObject* module) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    Ref line = Ref::steal(PyUnicode_FromFormat("An error occurred: %S", error.get()));
    capi::print(module, state(module).print, line);
}

}  // namespace installer
