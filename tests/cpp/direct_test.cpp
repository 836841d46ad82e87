// The complete factors built while their count runs on a kept thread: the
// same factors, or none, as the count alone and then the factors alone
// decide under every budget, the budget aside included; a poll that throws
// stops both; and every byte either took is given back.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
#include "check.hpp"
#include "direct.hpp"
#include "parallel.hpp"
#include "sparse_lu.hpp"

namespace {

namespace solver = tervik::solver;

const std::function<void()> kNoPoll = [] {};

struct Abandoned {};

// The visits the factors give from the start, to the bit.
std::vector<double> visits(const solver::Chain& chain, const solver::SparseLU& lu) {
    std::vector<double> r(chain.size(), 0.0);
    r[chain.start] = solver::kPockets;
    lu.solve_transposed(r, kNoPoll);
    return r;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// From too small for anything up to roomy, in steps of a twentieth: so the
// count answers no for the entries, the factors are refused, and the two
// crowd each other out of the budget, each somewhere in between.
void as_alone_under_every_budget(const solver::Rules& rules, const std::string& what) {
    solver::Budget roomy(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(rules, 1000000, roomy, kNoPoll);
    int built = 0, none = 0;
    for (double limit = 1e5; limit < 2e8; limit *= 1.05) {
        const auto bytes = static_cast<std::size_t>(limit);
        const std::string at = what + " under " + std::to_string(bytes) + " bytes";
        solver::Budget alone(bytes);
        std::optional<solver::SparseLU> expected;
        if (solver::worth_factoring(chain, alone, kNoPoll)) {
            try {
                expected.emplace(chain, alone, kNoPoll);
            } catch (const solver::TooMuchMemory&) {
            }
        }
        solver::Budget budget(bytes);
        {
            solver::KeptThreads threads;
            std::optional<solver::SparseLU> lu;
            solver::factor_where_paying(chain, budget, threads, kNoPoll, lu);
            check::that(lu.has_value() == expected.has_value(), at + ": factors or none");
            if (lu && expected) {
                check::that(lu->entries() == expected->entries(), at + ": the same entries");
                check::that(same_bits(visits(chain, *lu), visits(chain, *expected)),
                            at + ": the same visits");
            }
            (lu ? built : none) += 1;
        }
        check::that(budget.room() == bytes, at + ": all given back");
    }
    check::that(built > 0 && none > 0, what + ": factors under some budgets, none under others");
}

// A poll that throws at its k-th call, for every k until one is not reached.
void a_throwing_poll_stops_both(const solver::Rules& rules, const std::string& what) {
    solver::Budget roomy(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(rules, 1000000, roomy, kNoPoll);
    // Under a budget where the count answers no, and under a roomy one.
    for (const std::size_t bytes : {std::size_t{12} << 20, std::size_t{1} << 30}) {
        for (int k = 1;; ++k) {
            const std::string at = what + " under " + std::to_string(bytes) +
                                   " bytes, poll " + std::to_string(k);
            solver::Budget budget(bytes);
            int polls = 0;
            const std::function<void()> poll = [&] {
                if (++polls == k) throw Abandoned{};
            };
            bool thrown = false;
            {
                solver::KeptThreads threads;
                std::optional<solver::SparseLU> lu;
                try {
                    solver::factor_where_paying(chain, budget, threads, poll, lu);
                } catch (const Abandoned&) {
                    thrown = true;
                    check::that(!lu, at + ": no factors");
                }
            }
            check::that(budget.room() == bytes, at + ": all given back");
            if (!thrown) {
                check::that(k > 1, what + ": polled at all");
                break;
            }
        }
    }
}

// A budget aside refuses past its own limit as its whole would have, and
// is crowded out where only the two together would pass the whole's.
void a_budget_aside() {
    solver::Budget whole(1000);
    whole.take(1, 300);
    solver::Budget aside(whole);
    check::that(aside.room() == 700, "the aside's limit: the whole's room");
    aside.take(1, 400);
    check::that(whole.room() == 700, "the aside's bytes left out of the whole's room");
    check::throws<solver::TooMuchMemory>([&] { aside.take(1, 301); }, "past the aside's limit");
    check::throws<solver::Crowded>([&] { whole.take(1, 301); }, "the two together");
    check::throws<solver::TooMuchMemory>([&] { whole.take(1, 701); }, "past the whole alone");
    whole.give(whole.take(1, 300));
    aside.give(400);
    whole.give(whole.take(1, 700));
    whole.give(300);
    check::that(whole.room() == 1000, "all given back");
}

}  // namespace

int main() {
    a_budget_aside();
    as_alone_under_every_budget(chains::run(1, 1000, 500, 500, false), "steps of 0.01");
    as_alone_under_every_budget(chains::run(3, 1000, 300, 400, false), "steps of 0.03");
    a_throwing_poll_stops_both(chains::run(1, 3000, 1500, 1500, false), "steps of 0.01");
    return check::result("direct");
}
