#include "text_file.hpp"

#include "ops.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::PyErrOccurred;
using capi::Ref;

Ref open_file(PyObject* module, PyObject* file, const char* mode) {
    return capi::call(capi::global(module, state(module).open), file, capi::str(mode));
}

// Runs body, then closes file whatever happened, as a with block does: an
// error of close during a failure becomes the error, the first its context.
template <class Body>
auto with_file(PyObject* module, const Ref& file, Body&& body) {
    try {
        auto result = body();
        capi::call_method(file, state(module).close);
        return result;
    } catch (const PyErrOccurred&) {
        PyObject* error = PyErr_GetRaisedException();
        PyObject* closed = PyObject_CallMethodNoArgs(file.get(), state(module).close);
        if (closed != nullptr) {
            Py_DECREF(closed);
            PyErr_SetRaisedException(error);
        } else {
            PyObject* later = PyErr_GetRaisedException();
            PyException_SetContext(later, error);
            PyErr_SetRaisedException(later);
        }
        throw;
    }
}

Ref os_path(PyObject* module) {
    return capi::getattr(capi::global(module, state(module).os), state(module).path);
}

Ref import(PyObject* name) { return Ref::steal(PyImport_Import(name)); }

void write_lines(PyObject* module, const Ref& file, PyObject* new_lines) {
    with_file(module, file,
              [&] { return capi::call_method(file, state(module).writelines, new_lines); });
}

// Runs cleanup while an error is on its way; that error stays the error.
template <class Cleanup>
[[noreturn]] void rethrow_after(Cleanup&& cleanup) {
    PyObject* error = PyErr_GetRaisedException();
    try {
        cleanup();
    } catch (const PyErrOccurred&) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(error);
    throw PyErrOccurred();
}

// tempfile.mkstemp(dir=folder), or an empty Ref when the folder takes no
// new file (no permission, a read-only file system).
Ref make_file_beside(PyObject* module, const Ref& folder) {
    const State& st = state(module);
    Ref mkstemp = capi::getattr(import(st.tempfile), st.mkstemp);
    Ref no_args = Ref::steal(PyTuple_New(0));
    Ref kwargs = Ref::steal(PyDict_New());
    capi::check(PyDict_SetItem(kwargs.get(), st.dir, folder.get()));
    try {
        return Ref::steal(PyObject_Call(mkstemp.get(), no_args.get(), kwargs.get()));
    } catch (const PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
        PyErr_Clear();
        return Ref();
    }
}

}  // namespace

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "r");
    return with_file(module, file,
                     [&] { return capi::call_method(file, state(module).readlines); });
}

Ref read_text(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "r");
    return with_file(module, file, [&] { return capi::call_method(file, state(module).read); });
}

void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    const State& st = state(module);
    // Replacing the file would go round a file that refuses writing (read
    // only, locked); refuse as open(file_path, "w") would, with its error.
    Ref probe = open_file(module, file_path, "ab");
    capi::call_method(probe, st.close);

    Ref path = os_path(module);
    Ref target = capi::call_method(path, st.realpath, file_path);  // a link's own file
    Ref made = make_file_beside(module, capi::call_method(path, st.dirname, target));
    if (!made) {
        write_lines(module, open_file(module, file_path, "w"), new_lines);
        return;
    }
    Ref fd = Ref::own(PyTuple_GetItem(made.get(), 0));
    Ref temp = Ref::own(PyTuple_GetItem(made.get(), 1));
    Ref os = capi::global(module, st.os);
    try {
        Ref file;
        try {
            file = open_file(module, fd.get(), "w");
        } catch (const PyErrOccurred&) {
            rethrow_after([&] { capi::call_method(os, st.close, fd); });
        }
        with_file(module, file, [&] {
            Ref mode = capi::getattr(capi::call_method(os, st.stat, target), st.st_mode);
            Ref bits = capi::call_method(import(st.stat), st.S_IMODE, mode);
            capi::call_method(os, st.chmod, temp, bits);
            return capi::call_method(file, st.writelines, new_lines);
        });
        capi::call_method(os, st.replace, temp, target);
    } catch (const PyErrOccurred&) {
        rethrow_after([&] { capi::call_method(os, st.remove, temp); });
    }
}

void print(PyObject* module, PyObject* text) {
    capi::call(capi::global(module, state(module).print), text);
}

}  // namespace installer
