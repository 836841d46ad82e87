// The six even-money options: label, key, the host's click operation and
// the winning numbers of each.
#include <array>
#include <cstddef>
#include <string>

#include "host_calls.hpp"
#include "options.hpp"

namespace tervik {

using capi::Ref;

namespace {

struct Option {
    const char* label;
    PyObject* State::*key;
    PyObject* State::*click;
    std::array<int, 18> winning;
};

// In the order the click operations are looked up and the labels matched.
constexpr std::array<Option, 6> kOptions{{
    {"Tervik on Red", &State::red, &State::click_on_red,
     {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}},
    {"Tervik on Black", &State::black, &State::click_on_black,
     {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35}},
    {"Tervik on Even", &State::even, &State::click_on_even,
     {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36}},
    {"Tervik on Odd", &State::odd, &State::click_on_odd,
     {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35}},
    {"Tervik on 1-18", &State::low, &State::click_on_first_half,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
    {"Tervik on 19-36", &State::high, &State::click_on_second_half,
     {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}},
}};

// The order of the host's option menu, in which a refusal lists the labels.
constexpr std::array<std::size_t, 6> kMenuOrder{0, 1, 4, 5, 2, 3};

[[noreturn]] void refuse(PyObject* number) {
    std::string labels;
    for (std::size_t i : kMenuOrder) {
        if (!labels.empty()) labels += ", ";
        labels += std::string("'") + kOptions[i].label + "'";
    }
    PyErr_Format(PyExc_ValueError, "unknown option %R: expected one of %s, or its key", number,
                 labels.c_str());
    throw capi::PyErrOccurred();
}

Ref winning_numbers(const Option& option) {
    Ref numbers = Ref::steal(PyList_New(0));
    for (int n : option.winning) capi::check(PyList_Append(numbers.get(), capi::integer(n).get()));
    return numbers;
}

// map[key] of a dict, refusing a key the map does not hold
Ref option_entry(PyObject* map, PyObject* key, PyObject* number) {
    PyObject* entry = PyDict_GetItemWithError(map, key);
    if (entry == nullptr) {
        if (PyErr_Occurred()) throw capi::PyErrOccurred();
        refuse(number);
    }
    return Ref::own(entry);
}

}  // namespace

ChosenOption choose_option(PyObject* module, PyObject* number) {
    const State& st = state(module);
    // Built anew on every run, so a host that rebinds its operations is heard.
    Ref function_map = Ref::steal(PyDict_New());
    for (const Option& option : kOptions)
        capi::check(PyDict_SetItem(function_map.get(), st.*option.key,
                                   host_operation(module, st.*option.click).get()));
    Ref result_map = Ref::steal(PyDict_New());
    for (const Option& option : kOptions)
        capi::check(
            PyDict_SetItem(result_map.get(), st.*option.key, winning_numbers(option).get()));

    Ref key = Ref::own(number);
    for (const Option& option : kOptions) {
        if (capi::compare(number, capi::str(option.label), Py_EQ)) {
            key = Ref::own(st.*option.key);
            break;
        }
    }
    // Refused here, before the table is touched: a bet field that cannot be
    // clicked would otherwise fail only after a chip was selected.
    Ref click = option_entry(function_map.get(), key.get(), number);
    Ref winning = option_entry(result_map.get(), key.get(), number);
    return {key, click, winning};
}

}  // namespace tervik
