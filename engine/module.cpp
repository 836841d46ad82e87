// The module Tervik: the tables of its load-time imports and its six functions.
#include <Python.h>

#include <array>
#include <tuple>

#include "entry_points.hpp"
#include "functions.hpp"
#include "lookups.hpp"
#include "native.hpp"
#include "ops.hpp"
#include "state.hpp"

namespace tervik {
namespace {

using capi::function;

// In binding order: the functions are bound after the imports, in this order.
constexpr std::tuple kFunctions{
    function<State>(
        "read_data_from_file",
        "read_data_from_file($module, file_path, /)\n--\n\n"
        "Load the saved form file: None when it is empty, else its JSON value.",
        read_data_from_file, {&State::file_path}, 1),
    function<State>(
        "process_data",
        "process_data($module, data, /)\n--\n\n"
        "Return the option label chosen in the saved form, or None.",
        process_data, {&State::data}, 1),
    function<State>(
        "Tervik_Strategy",
        "Tervik_Strategy($module, /, casino, table, currency, base_unit, initial_balance, goal,"
        " max_loss, number, to_addr, version, liveStats)\n--\n\n"
        "Play the strategy live at a table through the host, then save and mail the report.",
        tervik_strategy,
        {&State::casino, &State::table, &State::currency, &State::base_unit,
         &State::initial_balance, &State::goal, &State::max_loss, &State::number, &State::to_addr,
         &State::version, &State::liveStats}),
    function<State>(
        "Tervik_Simulator",
        "Tervik_Simulator($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "Play one simulated run of the stake progression; answer \"yes\" if it reached the goal.",
        tervik_simulator,
        {&State::base_unit, &State::initial_balance, &State::goal, &State::max_loss}),
    function<State>(
        "Tervik_Percentage",
        "Tervik_Percentage($module, /, base_unit, initial_balance, goal, max_loss, username,"
        " already_checked)\n--\n\n"
        "Estimate the percentage of runs that reach the goal, from 1000 simulated runs.",
        tervik_percentage,
        {&State::base_unit, &State::initial_balance, &State::goal, &State::max_loss,
         &State::username, &State::already_checked}),
    function<State>(
        "Tervik_Optimal_Base_Unit",
        "Tervik_Optimal_Base_Unit($module, /, casino, table, currency, initial_balance, goal,"
        " max_loss, username)\n--\n\n"
        "Return the host's candidate base unit with the best success percentage, and that "
        "percentage.",
        tervik_optimal_base_unit,
        {&State::casino, &State::table, &State::currency, &State::initial_balance, &State::goal,
         &State::max_loss, &State::username}),
};

// In binding order, after the built-ins are kept.
constexpr std::array<capi::Import<State>, 7> kImports{{
    {&State::Velbrin},
    {&State::Live_Graph},
    {&State::time},
    {&State::random},
    {&State::datetime, &State::datetime},
    {&State::os},
    {&State::json},
}};

// The interpreter's round and the float method it calls, kept before the imports.
void keep_builtins(PyObject* m) {
    State& st = state(m);
    st.builtin_round = capi::global(m, st.round).release();  // none in the fresh namespace
    st.float_round =
        capi::getattr(reinterpret_cast<PyObject*>(&PyFloat_Type), st.dunder_round).release();
}

// Once the functions are bound: what the native and the generic path compare against.
void capture(PyObject* m) {
    native::capture_originals(m);
    lookups::install(m);
}

}  // namespace
}  // namespace tervik

PyMODINIT_FUNC PyInit_Tervik(void) {
    return capi::init_module<tervik::State, tervik::kFunctions, tervik::kImports,
                             tervik::keep_builtins, tervik::capture>(
        "Tervik",
        "The Tervik roulette strategy: live play through the host, simulation and statistics.");
}
