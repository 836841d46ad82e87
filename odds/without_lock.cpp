#include "without_lock.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "errors.hpp"
#include "solver.hpp"

namespace tervik::odds {
namespace {

// A size as a person reads it, in the largest of MiB, KiB and bytes that it
// is at least one of, so that a small max_memory is not shown as 0 MiB:
// whole units, or a tenth where it is under 10 of them and not whole.
std::array<char, 24> size_text(std::size_t bytes) {
    std::array<char, 24> text{};
    if (bytes < 1024) {
        std::snprintf(text.data(), text.size(), "%zu bytes", bytes);
        return text;
    }
    const bool mib = bytes >= std::size_t{1} << 20;
    const double value = static_cast<double>(bytes) / (mib ? 1024.0 * 1024.0 : 1024.0);
    const bool tenths = value < 10 && value != std::floor(value);
    std::snprintf(text.data(), text.size(), tenths ? "%.1f %s" : "%.0f %s", value,
                  mib ? "MiB" : "KiB");
    return text;
}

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
                          "(%s) to find",
                          e.states, size_text(e.limit).data());
        else
            std::snprintf(text, sizeof text,
                          "solving the run's %zu states takes more than %s, more than "
                          "max_memory allows (%s)",
                          e.states, size_text(e.bytes).data(), size_text(e.limit).data());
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
