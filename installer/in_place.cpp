#include "in_place.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cleanup.hpp"
#include "completes.hpp"
#include "file_lock.hpp"
#include "module_state.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::PyErrOccurred;
using capi::Ref;

constexpr long kOwnerOnly = 0700;
constexpr long kOthersBits = 0077;

[[noreturn]] void refuse(const Ref& folder) {
    Ref error = Ref::steal(PyObject_CallFunction(PyExc_PermissionError, "isO", EACCES,
                                                 "Not a folder of this user's own", folder.get()));
    PyErr_SetObject(PyExc_PermissionError, error.get());
    throw PyErrOccurred();
}

// tempfile.gettempdir()/Add_strategy_Tervik-<user id>, made if missing (and
// make is true) with only its owner let in. The copies it holds are written
// back into the user's files, so one that is not a folder of the user's own
// (a link, a folder another user made or may write to) is refused. A system
// without user ids has a temporary directory per user: there the name has
// none.
Ref private_folder(PyObject* module, const Ref& os, bool make) {
    const State& st = state(module);
    Ref temp = capi::call_method(capi::import_via_builtin(module, st.tempfile), st.gettempdir);
    const bool owners = PyObject_HasAttr(os.get(), st.getuid);
    Ref uid = owners ? capi::call_method(os, st.getuid) : Ref();
    Ref name = owners ? Ref::steal(PyUnicode_FromFormat("Add_strategy_Tervik-%S", uid.get()))
                      : capi::str("Add_strategy_Tervik");
    Ref folder = capi::call_method(capi::getattr(os, st.path), st.join, temp, name);
    if (make)
        completes(PyExc_FileExistsError,
                  [&] { capi::call_method(os, st.mkdir, folder, capi::integer(kOwnerOnly)); });
    Ref info = capi::call_method(os, st.lstat, folder);
    Ref mode = capi::getattr(info, st.st_mode);
    Ref stat = capi::import_via_builtin(module, st.stat);
    if (!capi::truth(capi::call_method(stat, st.S_ISDIR, mode))) refuse(folder);
    if (owners) {
        const long bits = PyLong_AsLong(capi::call_method(stat, st.S_IMODE, mode).get());
        if (bits == -1 && PyErr_Occurred()) throw PyErrOccurred();
        if (!capi::compare(capi::getattr(info, st.st_uid), uid, Py_EQ) || (bits & kOthersBits) != 0)
            refuse(folder);
    }
    return folder;
}

// The lock of the edits of target, the copy of its original while one is
// written, and the copy being made.
struct Keeping {
    Ref lock;
    Ref copy;
    Ref partial;
};

// FNV-1a, 64 bits: the same name for the same file in every process, from
// nothing but its path.
Ref name_for(PyObject* module, const Ref& os, PyObject* target) {
    const State& st = state(module);
    Ref path = capi::getattr(os, st.path);
    Ref bytes = capi::call_method(os, st.fsencode, capi::call_method(path, st.normcase, target));
    char* data = nullptr;
    Py_ssize_t size = 0;
    capi::check(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char c : std::string_view(data, static_cast<size_t>(size))) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return capi::str(hex);
}

// folder/<name for target><ending>
Ref named_for(PyObject* module, const Ref& os, const Ref& folder, PyObject* target,
              const char* ending) {
    return capi::call_method(capi::getattr(os, state(module).path), state(module).join, folder,
                             capi::add(name_for(module, os, target), capi::str(ending)));
}

Keeping keeping_for(PyObject* module, const Ref& os, const Ref& folder, PyObject* target) {
    auto named = [&](const char* ending) { return named_for(module, os, folder, target, ending); };
    return {named(".lock"), named(".orig"), named(".part")};
}

bool exists(PyObject* module, const Ref& os, const Ref& file) {
    return capi::truth(
        capi::call_method(capi::getattr(os, state(module).path), state(module).exists, file));
}

void remove_if_there(PyObject* module, const Ref& os, const Ref& file) {
    if (exists(module, os, file)) capi::call_method(os, state(module).remove, file);
}

// A copy still there was kept by a process that died before its file was
// whole again; one being made never got that far. Only for the holder of
// keeping's lock.
void put_back_left_copy(PyObject* module, const Ref& os, PyObject* target,
                        const Keeping& keeping) {
    if (exists(module, os, keeping.copy)) {
        write_bytes(module, target, read_bytes(module, keeping.copy.get()));
        capi::call_method(os, state(module).remove, keeping.copy);
    }
    remove_if_there(module, os, keeping.partial);
}

}  // namespace

Ref in_place_lock(PyObject* module, PyObject* target) {
    Ref os = capi::import_via_builtin(module, state(module).os);
    return named_for(module, os, private_folder(module, os, true), target, ".lock");
}

void put_back_left_original(PyObject* module, PyObject* target) {
    Ref os = capi::import_via_builtin(module, state(module).os);
    Ref folder;
    if (!completes(PyExc_FileNotFoundError, [&] { folder = private_folder(module, os, false); }))
        return;  // then no edit in place was ever made here
    const Keeping keeping = keeping_for(module, os, folder, target);
    if (!exists(module, os, keeping.copy) && !exists(module, os, keeping.partial)) return;
    FileLock lock(module, keeping.lock.get());
    put_back_left_copy(module, os, target, keeping);
}

void edit_in_place(PyObject* module, PyObject* file_path, PyObject* target, const Edit& edit) {
    const State& st = state(module);
    Ref os = capi::import_via_builtin(module, st.os);
    const Keeping keeping = keeping_for(module, os, private_folder(module, os, true), target);
    FileLock lock(module, keeping.lock.get());
    put_back_left_copy(module, os, target, keeping);

    Ref lines = read_lines(module, file_path);
    Ref new_lines = edit(lines.get());
    if (!new_lines) return;
    check_writable(module, file_path);
    Ref original = read_bytes(module, file_path);
    try {
        write_bytes(module, keeping.partial.get(), original);
        capi::call_method(os, st.replace, keeping.partial, keeping.copy);  // whole, or not there
    } catch (const PyErrOccurred&) {
        capi::rethrow_after([&] {
            remove_if_there(module, os, keeping.partial);
        });
    }
    try {
        write_lines(module, file_path, new_lines.get());
    } catch (const PyErrOccurred&) {
        capi::rethrow_after([&] {
            write_bytes(module, file_path, original);
            capi::call_method(os, st.remove, keeping.copy);
        });
    }
    capi::call_method(os, st.remove, keeping.copy);
}

}  // namespace installer
