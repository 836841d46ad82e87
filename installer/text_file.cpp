#include "text_file.hpp"

#include <cstring>
#include <utility>

#include "cleanup.hpp"
#include "completes.hpp"
#include "file_lock.hpp"
#include "in_place.hpp"
#include "iteration.hpp"
#include "module_state.hpp"
#include "ops.hpp"
#include "quiet_cleanup.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::PyErrOccurred;
using capi::Ref;

// A file made beside another is named "<its name>." followed by eight
// random hexadecimal digits and this ending, so that it is known for ours.
constexpr const char* kBesideEnding = ".Add_strategy_Tervik.tmp";
constexpr Py_ssize_t kRandomCharacters = 8;
constexpr int kNamesTried = 100;
constexpr int kOwnerReadWrite = 0600;

Ref open_file(PyObject* module, PyObject* file, const char* mode) {
    return capi::call(capi::global(module, state(module).open), file, capi::str(mode));
}

// Runs body, then closes file whatever happened, as a with block does.
template <class Body>
auto with_file(PyObject* module, const Ref& file, Body&& body) {
    return capi::closing(file, state(module).close, body);
}

Ref os_module(PyObject* module) { return capi::import_via_builtin(module, state(module).os); }

Ref os_path(PyObject* module) { return capi::getattr(os_module(module), state(module).path); }

// The file a path names, links followed, and where a file beside it goes.
struct Place {
    Ref target;
    Ref folder;
    Ref prefix;  // "<its name>."
};

Place place_of(PyObject* module, PyObject* file_path) {
    const State& st = state(module);
    Ref path = os_path(module);
    Ref target = capi::call_method(path, st.realpath, file_path);  // a link's own file
    return {target, capi::call_method(path, st.dirname, target),
            capi::add(capi::call_method(path, st.basename, target), capi::str("."))};
}

// A new file beside the target that takes the new text and then the
// target's place. It is made before the target is read: where the folder
// refuses new files for lack of permission, the whole edit is then done in
// place, under that edit's lock. Any other reason no file can be made (no
// free inodes, say) is raised once a write is due, never written round:
// writing in place then could leave the file cut short. The file goes again
// on every way out unless it has replaced the target.
class FileBeside {
public:
    FileBeside(PyObject* module, const Place& place) : module_(module), target_(place.target) {
        try {
            path_ = made_beside(place);
        } catch (const PyErrOccurred&) {
            if (PyErr_ExceptionMatches(PyExc_PermissionError)) {
                PyErr_Clear();
                refused_ = true;
            } else if (PyErr_ExceptionMatches(PyExc_Exception)) {
                failure_ = Ref::steal(PyErr_GetRaisedException());
            } else {
                throw;
            }
        }
    }

    ~FileBeside() noexcept(false) {
        quiet_cleanup([&] {
            if (path_) capi::call_method(os_module(module_), state(module_).remove, path_);
        });
    }

    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    bool refused() const { return refused_; }

    // The file made to hold new_lines, with the target's permission bits.
    void write(PyObject* file_path, PyObject* new_lines) {
        const State& st = state(module_);
        check_writable(module_, file_path);
        if (failure_) {
            PyErr_SetRaisedException(failure_.release());
            throw PyErrOccurred();
        }
        write_lines(module_, path_.get(), new_lines);
        Ref os = os_module(module_);
        Ref mode = capi::getattr(capi::call_method(os, st.stat, target_), st.st_mode);
        Ref stat = capi::import_via_builtin(module_, st.stat);
        capi::call_method(os, st.chmod, path_, capi::call_method(stat, st.S_IMODE, mode));
    }

    void replace_target() {
        capi::call_method(os_module(module_), state(module_).replace, path_, target_);
        path_ = Ref();
    }

private:
    // Made as tempfile.mkstemp makes a file, for its owner alone and under a
    // name no other file has. mkstemp itself would not do: on Windows it
    // takes a refused file for a name in use and goes on to try thousands
    // more, then raises FileExistsError rather than PermissionError.
    Ref made_beside(const Place& place) {
        const State& st = state(module_);
        Ref os = os_module(module_);
        Ref flags = os_flags(os, {st.O_RDWR, st.O_CREAT, st.O_EXCL});
        Ref ending = capi::str(kBesideEnding);
        for (int tried = 0; tried < kNamesTried; ++tried) {
            Ref digits = capi::call_method(
                capi::call_method(os, st.urandom, capi::integer(kRandomCharacters / 2)), st.hex);
            Ref path = capi::call_method(os_path(module_), st.join, place.folder,
                                         capi::add(capi::add(place.prefix, digits), ending));
            Ref fd;
            auto make = [&] {
                fd = capi::call_method(os, st.open, path, flags, capi::integer(kOwnerReadWrite));
            };
            if (!completes(PyExc_FileExistsError, make)) continue;
            capi::call_method(os, st.close, fd);
            return path;
        }
        PyErr_SetString(PyExc_FileExistsError, "No usable temporary file name found");
        throw PyErrOccurred();
    }

    PyObject* module_;
    Ref target_;
    Ref path_;
    Ref failure_;
    bool refused_ = false;
};

// The lines file_path holds now if they are not `lines`, else an empty Ref.
Ref changed_since(PyObject* module, PyObject* file_path, const Ref& lines) {
    Ref now = read_lines(module, file_path);
    if (capi::check(PyObject_RichCompareBool(now.get(), lines.get(), Py_EQ))) return Ref();
    return now;
}

}  // namespace

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "r");
    return with_file(module, file,
                     [&] { return capi::call_method(file, state(module).readlines); });
}

Ref read_bytes(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "rb");
    return with_file(module, file, [&] { return capi::call_method(file, state(module).read); });
}

void write_bytes(PyObject* module, PyObject* file_path, const Ref& data) {
    Ref file = open_file(module, file_path, "wb");
    with_file(module, file, [&] { return capi::call_method(file, state(module).write, data); });
}

void write_lines(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    Ref file = open_file(module, file_path, "w");
    with_file(module, file,
              [&] { return capi::call_method(file, state(module).writelines, new_lines); });
}

void check_writable(PyObject* module, PyObject* file_path) {
    capi::call_method(open_file(module, file_path, "ab"), state(module).close);
}

Ref read_text(PyObject* module, PyObject* file_path) {
    Ref file = open_file(module, file_path, "r");
    return with_file(module, file, [&] { return capi::call_method(file, state(module).read); });
}

void edit_file(PyObject* module, PyObject* file_path, const Edit& edit) {
    const Place place = place_of(module, file_path);
    FileBeside beside(module, place);
    if (beside.refused()) {
        edit_in_place(module, file_path, place.target.get(), edit);
        return;
    }
    Ref lines = read_lines(module, file_path);
    while (Ref new_lines = edit(lines.get())) {
        beside.write(file_path, new_lines.get());
        Ref now = changed_since(module, file_path, lines);
        if (!now) {
            beside.replace_target();
            return;
        }
        lines = std::move(now);
    }
}

void mend_left_files(PyObject* module, PyObject* file_path) {
    const State& st = state(module);
    const Place place = place_of(module, file_path);
    Ref os = os_module(module);
    Ref path = capi::getattr(os, st.path);
    Ref ending = capi::str(kBesideEnding);
    const Py_ssize_t length = PyUnicode_GetLength(place.prefix.get()) + kRandomCharacters +
                              static_cast<Py_ssize_t>(std::strlen(kBesideEnding));
    auto ours = [&](const Ref& name) {
        return PyUnicode_GetLength(name.get()) == length &&
               capi::truth(capi::call_method(name, st.startswith, place.prefix)) &&
               capi::truth(capi::call_method(name, st.endswith, ending));
    };
    // A name that is gone or cannot be removed is no concern here.
    completes(PyExc_OSError, [&] {
        capi::for_each(capi::call_method(os, st.listdir, place.folder).get(), [&](const Ref& name) {
            if (!ours(name)) return;
            completes(PyExc_OSError, [&] {
                Ref file = capi::call_method(path, st.join, place.folder, name);
                capi::call_method(os, st.remove, file);
            });
        });
    });
    put_back_left_original(module, place.target.get());
}

void report_error(PyObject* module) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    Ref line = Ref::steal(PyUnicode_FromFormat("An error occurred: %S", error.get()));
    capi::print(module, state(module).print, line);
}

}  // namespace installer
