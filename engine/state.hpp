// Per-module state: the interned names the engine looks up and binds by.
// The module keeps no other state; every value it uses is looked up in its
// namespace, or on the host's modules, at the moment of use.
#pragma once

#include <Python.h>

#include "module_state.hpp"
#include "originals.hpp"

// Every name the engine interns, once. Adding a name here is all it takes
// to have `state.name` available as an interned str.
#define TERVIK_NAMES(X, S)                                                              \
    /* parameters */                                                                    \
    X(file_path) X(data) X(casino) X(table) X(currency) X(base_unit) X(initial_balance) \
    X(goal) X(max_loss) X(number) X(to_addr) X(version) X(liveStats) X(username)        \
    X(already_checked)                                                                  \
    /* module globals */                                                                \
    X(Velbrin) X(Live_Graph) X(time) X(random) X(datetime) X(os) X(json)                \
    X(read_data_from_file) X(process_data) X(Tervik_Strategy) X(Tervik_Simulator)       \
    X(Tervik_Percentage) X(Tervik_Optimal_Base_Unit)                                    \
    /* built-ins and the float method round calls; "int" is a keyword in C++, */        \
    /* names with two underscores reserved */                                           \
    X(round) X(print) X(max) X(range) S(int_, "int") S(dunder_round, "__round__")       \
    /* the simulator's answers */                                                       \
    X(yes) X(no)                                                                        \
    /* attributes and methods */                                                        \
    X(randint) X(index) X(get_base_units)                                               \
    /* the live run: standard functions and attributes */                               \
    X(open) X(sleep) X(now) X(date) X(strftime) X(getenv) X(makedirs) X(path) X(join)   \
    X(stat) X(st_size) X(load) X(get) X(close) X(items) X(exist_ok) X(from_addr)        \
    X(APPDATA) X(option_menu_tervik) X(Tervik)                                          \
    /* the live run: option keys and the host's operations */                           \
    X(red) X(black) X(even) X(odd) X(low) X(high)                                       \
    X(click_on_red) X(click_on_black) X(click_on_even) X(click_on_odd)                  \
    X(click_on_first_half) X(click_on_second_half)                                      \
    X(is_light) X(mute) X(speak_message) X(max_bets) X(can_I_bet) X(bet_time_closed)    \
    X(find_best_combination) X(click_at_base_unit) X(result_check) X(la_partage_tables) \
    X(format_time) X(save_balance) X(save_data) X(send_email)                           \
    X(LiveGraph) X(update_graph) X(keep_alive) X(run)                                   \
    /* what the native simulation checks on the random module */                        \
    X(_inst) X(Random) X(randrange) X(_randbelow) X(getrandbits) X(getstate)            \
    X(setstate) X(_index)

namespace tervik {

struct State {
    TERVIK_NAMES(CAPI_NAME_FIELD, CAPI_SPELLED_FIELD)  // first, as capi::intern_names fills them
    PyObject* builtin_round;  // the interpreter's round, for the refusals' own roundings
    PyObject* float_round;    // float.__round__, what that round calls for a float
    PyObject* lookups;        // the cache of lookups.hpp
    Originals originals;

    static constexpr const char* names[] = {TERVIK_NAMES(CAPI_NAME_TEXT, CAPI_SPELLED_TEXT)};
};

// The state is nothing but owned object pointers (capi::ObjectSlots walks it
// as an array for traverse and clear); Originals is such pointers too.

inline State& state(PyObject* module) {
    return *static_cast<State*>(PyModule_GetState(module));
}

}  // namespace tervik
