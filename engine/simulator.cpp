// One simulated run of the stake progression on a single-zero wheel.
#include "functions.hpp"
#include "money.hpp"

namespace tervik {

using capi::Ref;

capi::Ref tervik_simulator(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                           PyObject* goal, PyObject* max_loss) {
    const State& st = state(module);
    Ref balance = round2(module, initial_balance);
    Ref bet_amount = round2(module, base_unit);
    refuse_nonpositive_base_unit(base_unit);
    std::int64_t counter = 0;

    const Ref low = capi::integer(1), high = capi::integer(19);
    const Ref zero = capi::integer(0), top = capi::integer(36), two = capi::integer(2);
    for (;;) {
        if (!capi::compare(balance, capi::add(initial_balance, goal), Py_LT)) break;
        if (!capi::compare(balance, loss_floor(initial_balance, max_loss, bet_amount.get()), Py_GE))
            break;
        balance = round2(module, capi::sub(balance, bet_amount).get());
        Ref result = capi::call_method(capi::global(module, st.random), st.randint, zero, top);
        Ref winning = capi::call(capi::global(module, st.range), low, high);
        if (capi::contains(winning, result)) {
            balance = round2(module, capi::add(balance, capi::mul(two, bet_amount)).get());
            counter = progression::after_win(counter);
        } else {
            counter = progression::after_loss(counter);
        }
        bet_amount = stake(module, counter, base_unit);
    }
    const bool reached = capi::compare(balance, capi::add(initial_balance, goal), Py_GE);
    return Ref::own(reached ? st.yes : st.no);
}

}  // namespace tervik
