// The live betting run at a casino table, through the host's operations.
#include <cstdint>
#include <utility>

#include "close_out.hpp"
#include "form_file.hpp"
#include "functions.hpp"
#include "host_calls.hpp"
#include "iteration.hpp"
#include "money.hpp"
#include "options.hpp"
#include "refusals.hpp"
#include "waits.hpp"

namespace tervik {

using capi::Ref;

namespace {

// The index of the even-money maximum in the list the host's max_bets answers.
constexpr int kEvenMoneyIndex = 6;
// The pause, in seconds, between the two spoken messages of a table that is
// not ready yet, and between two looks at the table while betting.
constexpr int kMessagePause = 7;
constexpr int kBetweenLooks = 1;
// result_check's last argument, the one the host's interface fixes.
constexpr int kResultCheckArgument = 1;

class LiveRun {
public:
    LiveRun(RunRecord& run, PyObject* max_loss, PyObject* version, ChosenOption option)
        : run_(run), m_(run.module), st_(state(run.module)), max_loss_(max_loss),
          version_(version), option_(std::move(option)) {}

    // Waits while the host reports the table not ready yet.
    void light_wait() {
        bool mute_called = false, message_told = false;
        while (capi::truth(host(m_, st_.is_light, run_.casino, run_.table))) {
            if (!mute_called) {
                host(m_, st_.mute, run_.casino, run_.table);
                mute_called = true;
            }
            if (!message_told) {
                host(m_, st_.speak_message);
                sleep(kMessagePause);
                host(m_, st_.speak_message);
                message_told = true;
            }
            between_questions();
        }
    }

    void set_up_graph() {
        if (!capi::truth(run_.liveStats)) return;
        run_.live_graph = capi::call_method(
            capi::global(m_, st_.Live_Graph), st_.LiveGraph, capi::str("Live Stats"), st_.Tervik,
            capi::str("assets/Velbrin_logo.ico"), run_.initial_balance);
        refresh_graph(capi::list_of(zero_), capi::list_of(run_.initial_balance), zero_);
    }

    void bet() {
        while (below(run_.balance.get(), goal_line().get()) &&
               at_least(run_.balance.get(), floor_line().get()) &&
               capi::compare(bet_amount_, table_maximum(), Py_LE)) {
            if (capi::truth(host(m_, st_.can_I_bet, run_.casino, run_.table, option_.key))) place();
            if (capi::truth(host(m_, st_.bet_time_closed, run_.casino, run_.table, option_.key)) &&
                capi::truth(host(m_, st_.can_I_bet, run_.casino, run_.table, option_.key)))
                settle();
            sleep(kBetweenLooks);
            just_start_ = false;
        }
    }

    void final_point_and_label() {
        add_point();
        if (shows_graph(run_)) refresh_graph(run_.spins, run_.balances, zero_);
        const char* label = "Tied";
        if (at_least(run_.balance.get(), goal_line().get()))
            label = "Won";
        else if (below(run_.balance.get(), floor_line().get()) &&
                 capi::compare(run_.balance, run_.initial_balance, Py_NE))
            label = "Lost";
        else if (capi::compare(bet_amount_, table_maximum(), Py_GT))
            label = "Table Limit";
        run_.result = capi::str(label);
    }

private:
    Ref goal_line() const { return plus(run_.initial_balance, run_.goal); }
    // The loss limit plus the next stake: no bet may take the balance below the limit.
    Ref floor_line() const {
        return loss_floor(run_.initial_balance, max_loss_, bet_amount_.get());
    }

    // The host's max_bets answers the table's maximum stake for each type of
    // bet, in the host's order; every bet here is an even-money one.
    Ref table_maximum() const {
        Ref limits = host(m_, st_.max_bets, run_.casino, run_.table);
        return Ref::steal(PyObject_GetItem(limits.get(), capi::integer(kEvenMoneyIndex).get()));
    }

    void place() {
        add_point();
        if (!just_start_ && shows_graph(run_))
            refresh_graph(run_.spins, run_.balances, round2(m_, bet_amount_.get()));
        // The chips make up the base unit as passed; only the debit is rounded.
        PyObject* amount = counter_ == 0 ? run_.base_unit : bet_amount_.get();
        Ref chips = host(m_, st_.find_best_combination, run_.casino, run_.table, run_.currency,
                         amount, version_);
        capi::for_each(capi::call_method(chips, st_.items).get(), [&](const Ref& item) {
            auto [chip, count] = capi::unpack2(item.get());
            host(m_, st_.click_at_base_unit, run_.casino, run_.table, run_.currency, chip,
                 run_.balance, run_.initial_balance, version_);
            Ref clicks = capi::call(capi::global(m_, st_.range), count);
            capi::for_each(clicks.get(),
                           [&](const Ref&) { capi::call(option_.click, run_.casino, run_.table); });
        });
        run_.balance = round2(m_, minus(run_.balance.get(), bet_amount_.get()).get());
    }

    void settle() {
        ++spin_;
        Ref result = host(m_, st_.result_check, run_.casino, run_.table,
                          capi::integer(kResultCheckArgument));
        if (capi::contains(option_.winning, result)) {
            const Ref won = plus(run_.balance.get(), twice(bet_amount_.get()).get());
            run_.balance = round2(m_, won.get());
            counter_ = progression::after_win(counter_);
            bet_amount_ = stake(m_, counter_, run_.base_unit);
            return;
        }
        Ref lost = bet_amount_;
        counter_ = progression::after_loss(counter_);
        bet_amount_ = stake(m_, counter_, run_.base_unit);
        // La partage gives half the lost stake back on a zero, rounded on its own.
        if (capi::contains(host(m_, st_.la_partage_tables), run_.table) &&
            capi::compare(result, zero_, Py_EQ))
            run_.balance = plus(run_.balance.get(), round2(m_, half(lost.get()).get()).get());
    }

    void add_point() {
        capi::check(PyList_Append(run_.spins.get(), capi::integer(spin_ - 1).get()));
        capi::check(PyList_Append(run_.balances.get(), run_.balance.get()));
    }

    void refresh_graph(const Ref& xs, const Ref& ys, const Ref& stake_shown) {
        capi::call_method(run_.live_graph, st_.update_graph, st_.Tervik, xs, ys, stake_shown);
        capi::call_method(run_.live_graph, st_.keep_alive);
    }

    void sleep(int seconds) const {
        capi::call_method(capi::global(m_, st_.time), st_.sleep, capi::integer(seconds));
    }

    RunRecord& run_;
    PyObject* m_;
    const State& st_;
    PyObject* max_loss_;
    PyObject* version_;
    ChosenOption option_;
    const Ref zero_ = capi::integer(0);
    Ref bet_amount_ = round2(m_, run_.base_unit);
    std::int64_t counter_ = 0;
    std::int64_t spin_ = 1;  // one more than the spins settled so far
    bool just_start_ = true;
};

}  // namespace

capi::Ref tervik_strategy(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                          PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                          PyObject* max_loss, PyObject* number, PyObject* to_addr,
                          PyObject* version, PyObject* liveStats) {
    const State& st = state(module);
    refuse_nonpositive_base_unit(base_unit);
    const Ref stake = builtin_round2(module, base_unit);
    refuse_stake_of_nothing(stake.get());
    refuse_unmovable_balance(module, builtin_round2(module, initial_balance).get(), stake.get());
    RunRecord run{module,          casino, table,   currency, base_unit,
                  initial_balance, goal,   to_addr, liveStats};
    run.start = capi::call_method(capi::global(module, st.time), st.time);
    Ref option = capi::compare(number, capi::integer(0), Py_EQ) ? take_form_option(module)
                                                                 : Ref::own(number);
    ChosenOption chosen = choose_option(module, option.get());

    run.balance = round2(module, initial_balance);
    run.spins = Ref::steal(PyList_New(0));
    run.balances = Ref::steal(PyList_New(0));
    LiveRun live(run, max_loss, version, std::move(chosen));
    live.light_wait();
    live.set_up_graph();
    live.bet();
    live.final_point_and_label();
    close_out(run);
    return Ref::own(Py_None);
}

}  // namespace tervik
