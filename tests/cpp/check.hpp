// The few checks the C++ tests need: each failure prints where and what,
// and the test's exit status counts them.
#pragma once

#include <cstdio>
#include <source_location>
#include <string>

namespace check {

inline int failures = 0;

inline void fail(const std::string& what, std::source_location where) {
    ++failures;
    std::fprintf(stderr, "%s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()),
                 what.c_str());
}

// `what` names the case, so that a failure inside a loop says which one.
inline bool that(bool ok, const std::string& what,
                 std::source_location where = std::source_location::current()) {
    if (!ok) fail(what, where);
    return ok;
}

// Whether f throws an E; anything else it throws ends the test.
template <class E, class F>
bool throws(F&& f, const std::string& what,
            std::source_location where = std::source_location::current()) {
    try {
        f();
    } catch (const E&) {
        return true;
    }
    fail(what + ": nothing thrown", where);
    return false;
}

inline int result(const char* name) {
    if (failures) std::fprintf(stderr, "%s: %d failed\n", name, failures);
    else std::printf("%s: all passed\n", name);
    return failures ? 1 : 0;
}

// A double spelled exactly, for messages.
inline std::string hex(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

}  // namespace check
