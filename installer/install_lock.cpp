#include "install_lock.hpp"

#include "module_state.hpp"
#include "ops.hpp"
#include "state.hpp"
#include "text_file.hpp"

namespace installer {
namespace {

using capi::PyErrOccurred;
using capi::Ref;

// An installation takes milliseconds; a lock held this long was left by a
// process that died holding it, and is left for the user to remove.
constexpr double kWaitSeconds = 10.0;
constexpr double kPollSeconds = 0.01;

enum class Outcome { made, taken, unavailable };

// os.open(path, O_WRONLY | O_CREAT | O_EXCL), closed at once. When the file
// is there already, *taken is the FileExistsError that says so.
Outcome create_exclusively(const State& st, const Ref& os, PyObject* path, Ref* taken) {
    Ref flags = Ref::steal(PyNumber_Or(
        Ref::steal(PyNumber_Or(capi::getattr(os, st.O_WRONLY).get(),
                               capi::getattr(os, st.O_CREAT).get()))
            .get(),
        capi::getattr(os, st.O_EXCL).get()));
    try {
        Ref fd = capi::call_method(os, st.open, path, flags);
        capi::call_method(os, st.close, fd);
        return Outcome::made;
    } catch (const PyErrOccurred&) {
        if (PyErr_ExceptionMatches(PyExc_FileExistsError)) {
            *taken = Ref::steal(PyErr_GetRaisedException());
            return Outcome::taken;
        }
        if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
        PyErr_Clear();
        return Outcome::unavailable;
    }
}

}  // namespace

InstallLock::InstallLock(PyObject* module, PyObject* path)
    : module_(module), path_(Ref::own(path)) {
    const State& st = state(module);
    os_ = capi::import_via_builtin(module, st.os);
    Ref time = capi::import_via_builtin(module, st.time);
    Ref deadline = capi::add(capi::call_method(time, st.monotonic), capi::floating(kWaitSeconds));
    Ref poll = capi::floating(kPollSeconds);
    for (;;) {
        Ref taken;
        switch (create_exclusively(st, os_, path, &taken)) {
            case Outcome::made:
                held_ = true;
                return;
            case Outcome::unavailable:
                return;
            case Outcome::taken:
                break;
        }
        if (capi::compare(capi::call_method(time, st.monotonic), deadline, Py_GE)) {
            PyErr_SetRaisedException(taken.release());
            throw PyErrOccurred();
        }
        capi::call_method(time, st.sleep, poll);
    }
}

InstallLock::~InstallLock() {
    if (!held_) return;
    PyObject* error = PyErr_GetRaisedException();
    try {
        capi::call_method(os_, state(module_).remove, path_);
    } catch (const PyErrOccurred&) {
        // Left behind, the lock would hold up every later start: say so.
        try {
            if (PyErr_ExceptionMatches(PyExc_Exception))
                report_error(module_);
            else
                PyErr_Clear();
        } catch (...) {
            PyErr_Clear();
        }
    } catch (...) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(error);
}

}  // namespace installer
