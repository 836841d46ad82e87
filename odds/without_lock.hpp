// The solver's work run with the interpreter lock released, and its
// refusals turned into the module's exceptions.
#pragma once

#include <Python.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "errors.hpp"
#include "state.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace tervik::odds {

// Taking the lock back may end this thread with pthread_exit, whose unwind
// skips the frames that have nothing to clean up. Under AddressSanitizer
// those frames' guard zones would stay marked and trip its own later
// bookkeeping, so they are cleared first, as a C++ throw clears them.
inline void before_taking_the_lock() noexcept {
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
}

// The interpreter lock released for the pure solve, taken back for a moment
// whenever the solve polls, so that Ctrl-C ends it.
//
// Taking the lock back is where the interpreter ends a daemon thread at
// shutdown (an unwind that must go on up the stack, see capi::guarded).
// Then the lock is lost for good: lost() says so, and the destructor leaves
// it alone. So that such an end never meets another exception on its way,
// the solve's own exceptions are held until the lock is back (without_lock).
class WithoutLock {
public:
    WithoutLock() : saved_(PyEval_SaveThread()) {}
    ~WithoutLock() noexcept(false) {
        if (saved_ == nullptr) return;
        before_taking_the_lock();
        PyEval_RestoreThread(saved_);
    }
    WithoutLock(const WithoutLock&) = delete;
    WithoutLock& operator=(const WithoutLock&) = delete;

    void check_signals() {
        before_taking_the_lock();
        PyEval_RestoreThread(std::exchange(saved_, nullptr));
        const int status = PyErr_CheckSignals();
        saved_ = PyEval_SaveThread();
        if (status < 0) throw capi::PyErrOccurred();
    }
    bool lost() const noexcept { return saved_ == nullptr; }

private:
    PyThreadState* saved_;
};

// Sets the module's exception for the solver's refusal `failure` (or
// passes on any other exception), then throws capi::PyErrOccurred.
[[noreturn]] void raise_refusal(const ModuleState& st, std::exception_ptr failure);

// work(poll) with the lock released, its refusals turned into the module's
// exceptions.
template <class Work>
auto without_lock(const ModuleState& st, Work&& work) {
    using Result = std::invoke_result_t<Work&, const std::function<void()>&>;
    std::optional<Result> result;
    std::exception_ptr failure;
    {
        WithoutLock unlocked;
        const std::function<void()> poll = [&] { unlocked.check_signals(); };
        try {
            result.emplace(work(poll));
        } catch (...) {
            if (unlocked.lost()) throw;
            failure = std::current_exception();
        }
    }
    if (result) return std::move(*result);
    raise_refusal(st, failure);
}

}  // namespace tervik::odds
