// The integer thresholds of the exact plan against the interpreter's own
// comparisons: at every level, around each threshold, the plan goes on and
// ends exactly where `balance < initial_balance + goal and balance >=
// initial_balance - max_loss + bet` does on the float values.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "exact_run.hpp"
#include "run_model.hpp"

namespace {

namespace exact = tervik::exact;
using exact::Amount;

Amount i(std::int64_t v) { return Amount::integer(v); }
Amount f(double v) { return Amount::floating(v); }

struct Case {
    Amount base_unit, initial_balance, goal, max_loss;
};

const Case kCases[] = {
    {i(1), i(100), i(50), i(50)},
    {f(1.0), i(100), i(50), i(50)},  // a float anywhere: the balance is in hundredths
    {f(0.1), f(0.1), f(0.2), f(0.1)},  // the goal is 0.30000000000000004
    {f(0.1), f(1.0), f(0.1), f(0.5)},  // 1.1 * 100 rounds up past 110
    {f(0.07), f(10.01), f(0.3), f(9.99)},
    {f(2.675), f(1.005), f(123.456), f(0.994)},
    {i(2), f(50.5), i(10), f(20.25)},
    {i(3), i(10), i(-4), i(-20)},  // a goal already met, a bound above the start
    {f(0.01), f(8589934591.99), f(0.01), f(8589934592.0)},
    {f(8589934592.0), f(8589934592.0), f(8589934592.0), f(8589934592.0)},
    {i(8589934592), i(-8589934592), i(8589934592), i(-8589934592)},
    {f(1e9), f(8e9), f(8e9), f(8e9)},  // stakes leave the exact range at level 3
};

double value(const exact::Plan& p, std::int64_t b) {
    return p.hundredths ? static_cast<double>(b) / 100 : static_cast<double>(b);
}

// The interpreter's float (or whole int) value of an argument sum.
double sum(Amount a, Amount b) { return exact::add(a, b).value(); }

void thresholds(const Case& c) {
    const std::string what = "case " + check::hex(c.base_unit.value()) + ", " +
                             check::hex(c.initial_balance.value());
    exact::Plan plan;
    if (!check::that(exact::plan(plan, c.base_unit, c.initial_balance, c.goal, c.max_loss),
                     what + ": has a plan"))
        return;
    const double goal = sum(c.initial_balance, c.goal);
    const Amount bottom = exact::sub(c.initial_balance, c.max_loss);
    check::that(value(plan, plan.start) == tervik::rounding::round2(c.initial_balance.value()),
                what + ": start");
    for (std::int64_t counter = 0; counter < 4 * (exact::kLevels + 1); ++counter) {
        // levels are planned as runs reach them; past the last, runs go on
        // the generic way
        if (counter == plan.planned_to && !plan.final) exact::plan_level(plan);
        if (counter >= plan.planned_to) break;
        const exact::Step& step = plan.steps[counter];
        const std::int64_t level = counter / 4;
        const double raised = model::raised(c.base_unit.value(), level);
        const Amount bet = c.base_unit.is_int ? i(static_cast<std::int64_t>(raised))
                                              : f(model::round2(raised));
        const std::string at = what + " counter " + std::to_string(counter);
        check::that(value(plan, step.stake) == bet.value(), at + ": stake");
        const double bound = exact::add(bottom, bet).value();
        for (std::int64_t anchor : {step.floor, plan.goal_at})
            for (std::int64_t b = anchor - 3; b <= anchor + 3; ++b) {
                const double x = value(plan, b);
                const bool goes_on = x < goal && x >= bound;
                check::that((static_cast<std::uint64_t>(b - step.floor) < step.width) == goes_on,
                            at + " balance " + std::to_string(b) + ": goes on");
                check::that((b >= plan.goal_at) == (x >= goal),
                            at + " balance " + std::to_string(b) + ": goal");
            }
        if (step.width == 0) break;  // every run ends here
        check::that(step.next[0] == &plan.steps[counter + 1], at + ": after a loss");
        check::that(step.next[1] == &plan.steps[tervik::progression::after_win(counter)],
                    at + ": after a win");
    }
}

// The plan with every level planned (in place: a plan points into itself).
const exact::Plan& full_plan(exact::Plan& p, const Case& c) {
    if (exact::plan(p, c.base_unit, c.initial_balance, c.goal, c.max_loss))
        while (!p.final) exact::plan_level(p);
    return p;
}

void pinned() {
    exact::Plan tenths, big, ints;
    check::that(full_plan(tenths, {f(0.1), f(0.1), f(0.2), f(0.1)}).goal_at == 31,
                "0.30 has not reached 0.1 + 0.2");
    check::that(full_plan(big, {f(1e9), f(8e9), f(8e9), f(8e9)}).planned_to == 12,
                "3**3 * 1e9 is beyond the exact stakes");
    full_plan(ints, {i(1), i(100), i(50), i(50)});
    check::that(!ints.hundredths && ints.steps[0].floor == 51 && ints.goal_at == 150,
                "whole units for ints");
}

// No plan for what the integer model cannot hold exactly.
void refused() {
    const double inf = 1.0 / 0.0;
    const Case cases[] = {
        {i(0), i(100), i(50), i(50)},
        {f(-0.5), i(100), i(50), i(50)},
        {i(1), i(8589934593), i(50), i(50)},
        {i(1), f(100), f(8589934593.0), i(50)},
        {i(1), i(100), i(50), f(inf)},
        {f(inf - inf), i(100), i(50), i(50)},
    };
    exact::Plan p;
    for (const Case& c : cases)
        check::that(!exact::plan(p, c.base_unit, c.initial_balance, c.goal, c.max_loss),
                    "refused: " + check::hex(c.base_unit.value()) + ", " +
                        check::hex(c.initial_balance.value()) + ", " + check::hex(c.goal.value()) +
                        ", " + check::hex(c.max_loss.value()));
}

}  // namespace

int main() {
    for (const Case& c : kCases) thresholds(c);
    pinned();
    refused();
    return check::result("exact_plan");
}
