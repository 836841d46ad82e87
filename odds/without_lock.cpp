#include "without_lock.hpp"

#include <cstdio>

#include "errors.hpp"
#include "solver.hpp"

namespace tervik::odds {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

void raise_refusal(const ModuleState& st, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const solver::TooManyStates& e) {
        PyErr_Format(st.too_many_states,
                     "the run has more than %zu states (up to about %zu), more than "
                     "max_states allows",
                     e.limit, e.at_most);
    } catch (const solver::TooMuchMemory& e) {
        char text[200];
        if (e.searching)
            std::snprintf(text, sizeof text,
                          "the run has more than %zu states, more than max_memory allows "
                          "(%.0f MiB) to find",
                          e.states, e.limit / kMiB);
        else
            std::snprintf(text, sizeof text,
                          "solving the run's %zu states takes more than %.0f MiB, more than "
                          "max_memory allows (%.0f MiB)",
                          e.states, e.bytes / kMiB, e.limit / kMiB);
        PyErr_SetString(st.too_many_states, text);
    } catch (const solver::NotPrecise& e) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the run cannot be solved to within %.0e: its error bound is %.3g, it "
                      "runs too long for double precision",
                      solver::kRequiredPrecision, e.bound);
        PyErr_SetString(st.unsolvable, text);
    }
    throw capi::PyErrOccurred();
}

}  // namespace tervik::odds
