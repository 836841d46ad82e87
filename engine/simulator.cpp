// One simulated run of the stake progression on a single-zero wheel.
#include "functions.hpp"
#include "generic_run.hpp"
#include "money.hpp"
#include "native.hpp"
#include "refusals.hpp"

namespace tervik {

using capi::Ref;

namespace {

// The run as the interpreter plays it, on the objects as passed, from any
// point of it.
Ref play_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                 PyObject* max_loss, Ref balance, Ref bet_amount, std::int64_t counter) {
    const State& st = state(module);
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

}  // namespace

Ref resume_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                   PyObject* goal, PyObject* max_loss, const exact::Run& run, bool hundredths) {
    // After a spin the interpreter's balance is an int for int amounts and
    // the float k / 100 otherwise.
    Ref balance = hundredths ? capi::floating(static_cast<double>(run.balance) / 100.0)
                             : capi::integer(run.balance);
    return play_generic(module, base_unit, initial_balance, goal, max_loss, std::move(balance),
                        stake(module, run.counter, base_unit), run.counter);
}

Ref answer(PyObject* module, exact::End end) {
    return Ref::own(end == exact::End::yes ? state(module).yes : state(module).no);
}

capi::Ref tervik_simulator(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                           PyObject* goal, PyObject* max_loss) {
    exact::Plan plan;
    if (native::plan(plan, base_unit, initial_balance, goal, max_loss)) {
        if (auto end = exact::end_at_start(plan); end && native::pristine_builtins(module))
            return answer(module, *end);
        if (PyObject* generator = native::pristine_generator(module, false)) {
            exact::Run run = exact::start(plan);
            native::Runs runs(module, plan, false, generator);
            const exact::End end = runs.play(run);
            runs.finish();
            if (end != exact::End::generic) return answer(module, end);
            return resume_generic(module, base_unit, initial_balance, goal, max_loss, run,
                                  plan.hundredths);
        }
    }
    Ref balance = round2(module, initial_balance);
    Ref bet_amount = round2(module, base_unit);
    refuse_nonpositive_base_unit(base_unit);
    refuse_stake_of_nothing(bet_amount.get());
    refuse_unmovable_balance(module, balance.get(), bet_amount.get());
    return play_generic(module, base_unit, initial_balance, goal, max_loss, std::move(balance),
                        std::move(bet_amount), 0);
}

}  // namespace tervik
