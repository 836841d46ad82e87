#include "file_lock.hpp"

#include <initializer_list>
#include <utility>

#include "module_state.hpp"
#include "ops.hpp"
#include "quiet_cleanup.hpp"
#include "state.hpp"

namespace installer {
namespace {

using capi::PyErrOccurred;
using capi::Ref;

constexpr double kPollSeconds = 0.01;

// msvcrt.locking(fd, msvcrt.<mode>, 1): msvcrt locks a range of bytes,
// here the first.
void lock_first_byte(PyObject* module, const Ref& os, const Ref& fd, PyObject* mode) {
    const State& st = state(module);
    Ref msvcrt = capi::import_via_builtin(module, st.msvcrt);
    capi::call_method(os, st.lseek, fd, capi::integer(0), capi::getattr(os, st.seek_set));
    capi::call_method(msvcrt, st.locking, fd, capi::getattr(msvcrt, mode), capi::integer(1));
}

// fcntl.flock(fd, the named fcntl flags), on the whole file
void flock(PyObject* module, const Ref& fd, std::initializer_list<PyObject*> names) {
    const State& st = state(module);
    Ref fcntl = capi::import_via_builtin(module, st.fcntl);
    capi::call_method(fcntl, st.flock, fd, os_flags(fcntl, names));
}

// Answers at once: true when the lock is now ours.
bool try_lock(PyObject* module, const Ref& os, bool windows, const Ref& fd) {
    const State& st = state(module);
    try {
        if (windows)
            lock_first_byte(module, os, fd, st.LK_NBLCK);
        else
            flock(module, fd, {st.LOCK_EX, st.LOCK_NB});
        return true;
    } catch (const PyErrOccurred&) {
        // Taken: msvcrt says EACCES, flock EWOULDBLOCK.
        if (!PyErr_ExceptionMatches(windows ? PyExc_PermissionError : PyExc_BlockingIOError))
            throw;
        PyErr_Clear();
        return false;
    }
}

void unlock(PyObject* module, const Ref& os, bool windows, const Ref& fd) {
    const State& st = state(module);
    if (windows)
        lock_first_byte(module, os, fd, st.LK_UNLCK);
    else
        flock(module, fd, {st.LOCK_UN});
}

// Whether path still names the open file fd.
bool still_there(const State& st, const Ref& os, const Ref& fd, PyObject* path) {
    try {
        Ref now = capi::call_method(os, st.stat, path);
        return capi::truth(capi::call_method(capi::getattr(os, st.path), st.samestat,
                                             capi::call_method(os, st.fstat, fd), now));
    } catch (const PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(PyExc_FileNotFoundError)) throw;
        PyErr_Clear();
        return false;
    }
}

}  // namespace

Ref os_flags(const Ref& module, std::initializer_list<PyObject*> names) {
    Ref all = capi::integer(0);
    for (PyObject* name : names)
        all = Ref::steal(PyNumber_Or(all.get(), capi::getattr(module, name).get()));
    return all;
}

FileLock::FileLock(PyObject* module, PyObject* path)
    : path_(Ref::own(path)), file_{module, capi::import_via_builtin(module, state(module).os), {}} {
    const State& st = state(module);
    const Ref& os = file_.os;
    windows_ = PyUnicode_CompareWithASCIIString(capi::getattr(os, st.name).get(), "nt") == 0;
    Ref time = capi::import_via_builtin(module, st.time);
    Ref open_flags = os_flags(os, {st.O_RDWR, st.O_CREAT});
    Ref poll = capi::floating(kPollSeconds);
    for (;;) {
        file_.fd = capi::call_method(os, st.open, path, open_flags, capi::integer(0666));
        while (!try_lock(module, os, windows_, file_.fd)) capi::call_method(time, st.sleep, poll);
        // A holder removes the file before it lets go (see below): then the
        // lock to wait for is the one on the file at path now.
        if (still_there(st, os, file_.fd, path)) return;
        file_.close();
    }
}

FileLock::~FileLock() noexcept(false) {
    if (!capi::holds_interpreter()) return;
    const State& st = state(file_.module);
    // Removed while still held, a waiter finds it gone once it has the
    // lock, and makes its own. Windows removes no open file: there it goes
    // once closed, unless another start has it open and waits for it.
    auto remove = [&] { quiet_cleanup([&] { capi::call_method(file_.os, st.remove, path_); }); };
    if (!windows_) remove();
    quiet_cleanup([&] { unlock(file_.module, file_.os, windows_, file_.fd); });
    file_.close();
    if (windows_) remove();
}

void FileLock::Descriptor::close() {
    quiet_cleanup([&] {
        if (fd) capi::call_method(os, state(module).close, std::exchange(fd, Ref()));
    });
}

FileLock::Descriptor::~Descriptor() noexcept(false) { close(); }

}  // namespace installer
