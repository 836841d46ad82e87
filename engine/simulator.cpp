// One simulated run of the stake progression on a single-zero wheel.
#include "functions.hpp"
#include "generic_run.hpp"
#include "lookups.hpp"
#include "money.hpp"
#include "native.hpp"
#include "refusals.hpp"

// A function the compiler must not inline into its caller: its frame goes
// when it returns.
#if defined(_MSC_VER)
#define TERVIK_OWN_FRAME __declspec(noinline)
#elif defined(__GNUC__)
#define TERVIK_OWN_FRAME __attribute__((noinline))
#else
#define TERVIK_OWN_FRAME
#endif

namespace tervik {

using capi::Ref;

namespace {

// result = random.randint(0, 36); result in range(1, 19). Drawn from the
// generator's words when randint is the original one; the range is only
// made when it is not the built-in one or the result no exact int.
bool spin_wins(const lookups::Scope& names) {
    PyObject* module = names.module();
    const Ref randint = capi::getattr(names.global(lookups::random), state(module).randint);
    const std::optional<unsigned> pocket = native::draw(module, randint.get());
    Ref result;
    if (pocket) {
        // Nothing else in a spin need run Python code: here is where the
        // interpreter would have looked at signals inside randint.
        capi::check(PyErr_CheckSignals());
    } else {
        result = capi::call(randint, capi::integer(0), capi::integer(36));
    }
    const Ref range = names.global(lookups::range);
    if (range.get() == reinterpret_cast<PyObject*>(&PyRange_Type)) {
        if (pocket) return spins::wins(*pocket);
        if (PyLong_CheckExact(result.get())) {
            int overflow = 0;
            const long n = PyLong_AsLongAndOverflow(result.get(), &overflow);
            return overflow == 0 && n >= 1 && n <= 18;
        }
    }
    if (!result) result = capi::integer(*pocket);
    return capi::contains(capi::call(range, capi::integer(1), capi::integer(19)), result);
}

// The run as the interpreter plays it, on the objects as passed, from any
// point of it.
Ref play_generic(const lookups::Scope& names, PyObject* base_unit, PyObject* initial_balance,
                 PyObject* goal, PyObject* max_loss, Ref balance, Ref bet_amount,
                 std::int64_t counter) {
    const State& st = state(names.module());
    for (;;) {
        if (!below(balance.get(), plus(initial_balance, goal).get())) break;
        if (!at_least(balance.get(), loss_floor(initial_balance, max_loss, bet_amount.get()).get()))
            break;
        balance = round2(names, minus(balance.get(), bet_amount.get()).get());
        if (spin_wins(names)) {
            balance = round2(names, plus(balance.get(), twice(bet_amount.get()).get()).get());
            counter = progression::after_win(counter);
        } else {
            counter = progression::after_loss(counter);
        }
        bet_amount = stake(names, counter, base_unit);
    }
    const bool reached = at_least(balance.get(), plus(initial_balance, goal).get());
    return Ref::own(reached ? st.yes : st.no);
}

}  // namespace

Ref resume_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                   PyObject* goal, PyObject* max_loss, const exact::Run& run, bool hundredths) {
    // After a spin the interpreter's balance is an int for int amounts and
    // the float k / 100 otherwise.
    Ref balance = hundredths ? capi::floating(static_cast<double>(run.balance) / 100.0)
                             : capi::integer(run.balance);
    const lookups::Scope names(module);
    return play_generic(names, base_unit, initial_balance, goal, max_loss, std::move(balance),
                        stake(names, run.counter, base_unit), run.counter);
}

Ref answer(PyObject* module, exact::End end) {
    const State& st = state(module);
    return Ref::own(end == exact::End::yes ? st.yes : st.no);
}

namespace {

// How the native path left a run: finished, or to go on the generic way.
struct NativeOutcome {
    exact::End end;
    exact::Run run;
    bool hundredths;
};

// The native path, in a frame of its own: its plan is large, and must not
// stay on the stack while a generic run calls Python code (which may call
// back into the engine, each level adding its frames). Nothing when the
// native path is closed from the start.
TERVIK_OWN_FRAME std::optional<NativeOutcome> play_natively(PyObject* module, PyObject* base_unit,
                                                            PyObject* initial_balance,
                                                            PyObject* goal, PyObject* max_loss) {
    const lookups::Scope names(module);
    exact::Plan plan;
    if (!native::pristine_builtins(names) ||
        !native::plan(plan, base_unit, initial_balance, goal, max_loss))
        return std::nullopt;
    if (auto end = exact::end_at_start(plan)) return NativeOutcome{*end, {}, plan.hundredths};
    PyObject* generator = native::pristine_generator(names, false);
    if (!generator) return std::nullopt;
    exact::Run run = exact::start(plan);
    native::Runs runs(module, plan, false, generator);
    const exact::End end = runs.play(run);
    runs.finish();
    return NativeOutcome{end, run, plan.hundredths};
}

}  // namespace

capi::Ref tervik_simulator(PyObject* module, PyObject* base_unit, PyObject* initial_balance,
                           PyObject* goal, PyObject* max_loss) {
    const auto native = play_natively(module, base_unit, initial_balance, goal, max_loss);
    if (!native) return start_generic(module, base_unit, initial_balance, goal, max_loss);
    if (native->end != exact::End::generic) return answer(module, native->end);
    return resume_generic(module, base_unit, initial_balance, goal, max_loss, native->run,
                          native->hundredths);
}

Ref start_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                  PyObject* max_loss) {
    const lookups::Scope names(module);
    Ref balance = round2(names, initial_balance);
    Ref bet_amount = round2(names, base_unit);
    refuse_nonpositive_base_unit(base_unit);
    refuse_stake_of_nothing(bet_amount.get());
    refuse_unmovable_balance(module, balance.get(), bet_amount.get());
    return play_generic(names, base_unit, initial_balance, goal, max_loss, std::move(balance),
                        std::move(bet_amount), 0);
}

}  // namespace tervik
