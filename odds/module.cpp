// The module Tervik_Odds: the exact odds of the stake progression, solved
// natively with the interpreter lock released. Its state is in state.hpp,
// its result types in result_types.cpp, its functions in functions.cpp.
#include <Python.h>

#include <array>

#include "card_functions.hpp"
#include "card_types.hpp"
#include "entry_points.hpp"
#include "functions.hpp"
#include "result_types.hpp"
#include "state.hpp"

namespace tervik::odds {
namespace {

// The result types and the exceptions, bound before the functions.
void add_types(PyObject* m) {
    add_result_types(m);
    add_card_types(m);
    ModuleState& st = state(m);
    st.unsolvable = PyErr_NewExceptionWithDoc(
        "Tervik_Odds.UnsolvableError",
        "Settings whose odds cannot be solved to the promised precision.", PyExc_ValueError,
        nullptr);
    if (st.unsolvable == nullptr) throw capi::PyErrOccurred();
    capi::check(PyModule_AddObjectRef(m, "UnsolvableError", st.unsolvable));
    st.too_many_states = PyErr_NewExceptionWithDoc(
        "Tervik_Odds.TooManyStatesError",
        "A run with more states than the solve may hold in the memory it may use.",
        st.unsolvable, nullptr);
    if (st.too_many_states == nullptr) throw capi::PyErrOccurred();
    capi::check(PyModule_AddObjectRef(m, "TooManyStatesError", st.too_many_states));
}

constexpr std::array<capi::Import<ModuleState>, 0> kNoImports{};
constexpr auto kAllFunctions = std::tuple_cat(kFunctions, kCardFunctions);

}  // namespace
}  // namespace tervik::odds

PyMODINIT_FUNC PyInit_Tervik_Odds() {
    return capi::init_module<tervik::odds::ModuleState, tervik::odds::kAllFunctions,
                             tervik::odds::kNoImports, tervik::odds::add_types>(
        "Tervik_Odds",
        "The exact odds of the Tervik stake progression: the chance of reaching the goal,\n"
        "the expected length and final balance of a run, its final balances and result\n"
        "labels, and beside them the best chance any way of betting has and flat betting's.");
}
