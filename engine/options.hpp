// The even-money option a live run bets on, chosen by label or key.
#pragma once

#include <Python.h>

#include "refs.hpp"

namespace tervik {

struct ChosenOption {
    capi::Ref key;      // the option key the host's betting operations are given
    capi::Ref click;    // the host's click operation for the key's bet field
    capi::Ref winning;  // the key's winning numbers, a list in ascending order
};

// Resolves an option label or key; anything else is refused with ValueError.
ChosenOption choose_option(PyObject* module, PyObject* number);

}  // namespace tervik
