/*
 * Turns the solver's numbers into Python objects and packs them into the module's Odds and
 * BestPlay records. Balances and stakes come in as cents and are divided by 100 on the way out,
 * while chances become floats unchanged. Both builders move their new references into new_odds or
 * new_best, which take the type from the module state, so the types must exist first and the
 * caller must hold the interpreter lock.
 */
#include "result_conversion.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "ops.hpp"
#include "outcome_chances.hpp"
#include "result_types.hpp"

namespace tervik::odds {
namespace {

using capi::Ref;

Ref count(std::size_t n) { return Ref::steal(PyLong_FromSize_t(n)); }

// The final balances, ascending.
Ref final_balances(const solver::Odds& odds, bool whole_units) {
    Ref result = Ref::steal(PyDict_New());
    // The dict takes its own references, so the temporary key and value can go at once. It keeps
    // insertion order, so it ascends only if balance_chances does, and an equal key would replace
    // the earlier chance instead of adding to it.
    for (const auto& [cents, chance] : solver::balance_chances(odds))
        capi::check(PyDict_SetItem(result.get(), amount(cents, whole_units).get(),
                                   capi::floating(chance).get()));
    return result;
}

// The chance of each label, in the order of the result tests.
Ref label_chances(const ModuleState& st, const solver::Odds& odds) {
    // Name l is paired with chance l, so this order must follow the solver's own numbering of the
    // labels.
    PyObject* const labels[solver::kLabels] = {st.won, st.lost, st.table_limit_label, st.tied};
    const std::array<double, solver::kLabels> chances = solver::label_chances(odds);
    Ref result = Ref::steal(PyDict_New());
    for (int l = 0; l < solver::kLabels; ++l)
        capi::check(PyDict_SetItem(result.get(), labels[l], capi::floating(chances[l]).get()));
    return result;
}

}  // namespace

Ref amount(std::int64_t cents, bool whole_units) {
    // Integer division drops the remainder, so whole_units fits only multiples of 100: 12300 gives
    // 123, but so would 12350. The other branch divides as Python does, and 12345 gives 123.45.
    return whole_units ? capi::integer(cents / 100)
                       : Ref::steal(PyNumber_TrueDivide(capi::integer(cents).get(),
                                                        capi::integer(100).get()));
}

// whole_units reaches only the keys of final_balances; the expected amounts are means and stay
// floats either way.
Ref odds_result(const ModuleState& st, const solver::Odds& odds, bool whole_units) {
    return new_odds(st, {
                            .probability = capi::floating(odds.probability),
                            .expected_spins = capi::floating(odds.expected_spins),
                            .expected_final_balance =
                                capi::floating(odds.expected_final_balance / 100),
                            .expected_staked = capi::floating(odds.expected_staked / 100),
                            .final_balances = final_balances(odds, whole_units),
                            .outcomes = label_chances(st, odds),
                            .profit_probability = capi::floating(solver::profit_chance(odds)),
                            .states = count(odds.states),
                            .error_bound = capi::floating(odds.error_bound),
                            .probability_bound = capi::floating(odds.probability_bound),
                            .below_bound = odds.below_bound,
                        });
}

Ref best_result(const ModuleState& st, const solver::BestPlay& best, bool whole_units) {
    const double cents = static_cast<double>(best.first_stake);
    // A stake of 0 means there is no bet to place and becomes None. Otherwise 500 cents give 5 in
    // whole units and 5.0 without.
    Ref first = best.first_stake == 0 ? Ref::own(Py_None)
                : whole_units          ? capi::integer(best.first_stake / 100)
                                       : capi::floating(cents / 100);
    return new_best(st, {
                            .probability = capi::floating(best.probability),
                            .first_stake = std::move(first),
                            .states = count(best.states),
                            .error_bound = capi::floating(best.error_bound),
                        });
}

}  // namespace tervik::odds
