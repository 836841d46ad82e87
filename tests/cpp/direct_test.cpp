// The factors of a plain run, built while the count of the complete ones
// runs on a kept thread: the same complete factors, or the same incomplete
// ones, or the same refusal, as the count and then the factors built alone
// give under every budget; a poll that throws stops both; and every byte
// either took is given back.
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

// The iterative solve's factors, of the drop a plain run takes.
struct Incomplete final : solver::Preconditioner {
    Incomplete(const solver::Chain& chain, solver::Budget& budget)
        : chain(chain), budget(budget) {}
    void build(const std::function<void()>& poll) override {
        lu.emplace(chain, budget, poll, 1e-3, 4e-3);
    }
    void reset() noexcept override { lu.reset(); }
    bool built() const noexcept override { return lu.has_value(); }

    const solver::Chain& chain;
    solver::Budget& budget;
    std::optional<solver::IncompleteLU> lu;
};

// The visits the factors give from the start, to the bit.
template <class Factors>
std::vector<double> visits(const solver::Chain& chain, const Factors& lu) {
    std::vector<double> r(chain.size(), 0.0);
    r[chain.start] = solver::kPockets;
    lu.solve_transposed(r, kNoPoll);
    return r;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Whether the two factors are the same, to the bit of what they give.
template <class Factors>
bool same(const solver::Chain& chain, const std::optional<Factors>& a,
          const std::optional<Factors>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->entries() == b->entries() && same_bits(visits(chain, *a), visits(chain, *b)));
}

// From too small for anything up to roomy, in steps of a twentieth: so the
// count answers no for the entries, the factors are refused, and the two
// crowd each other out of the budget, each somewhere in between.
void as_alone_under_every_budget(const solver::Rules& rules, const std::string& what) {
    solver::Budget roomy(std::size_t{1} << 30);
    const solver::Chain chain = solver::build_chain(rules, 1000000, roomy, kNoPoll);
    int complete = 0, incomplete = 0, refused = 0;
    for (double limit = 1e5; limit < 2e8; limit *= 1.05) {
        const auto bytes = static_cast<std::size_t>(limit);
        const std::string at = what + " under " + std::to_string(bytes) + " bytes";
        solver::Budget alone(bytes);
        std::optional<solver::SparseLU> expected;
        Incomplete expected_pre(chain, alone);
        bool expected_refusal = false;
        if (solver::worth_factoring(chain, alone, kNoPoll)) {
            try {
                expected.emplace(chain, alone, kNoPoll);
            } catch (const solver::TooMuchMemory&) {
            }
        }
        if (!expected) {
            try {
                expected_pre.build(kNoPoll);
            } catch (const solver::TooMuchMemory&) {
                expected_refusal = true;
            }
        }
        solver::Budget budget(bytes);
        {
            solver::KeptThreads threads;
            std::optional<solver::SparseLU> lu;
            Incomplete pre(chain, budget);
            bool refusal = false;
            try {
                solver::choose_factors(chain, budget, threads, kNoPoll, lu, pre);
            } catch (const solver::TooMuchMemory&) {
                refusal = true;
            }
            check::that(refusal == expected_refusal, at + ": refused as alone");
            check::that(same(chain, lu, expected), at + ": the same complete factors");
            check::that(same(chain, pre.lu, expected_pre.lu), at + ": the same incomplete ones");
            (lu ? complete : pre.lu ? incomplete : refused) += 1;
        }
        check::that(budget.room() == bytes, at + ": all given back");
    }
    check::that(complete > 0 && incomplete > 0 && refused > 0,
                what + ": each outcome under some budget");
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
                Incomplete pre(chain, budget);
                try {
                    solver::choose_factors(chain, budget, threads, poll, lu, pre);
                } catch (const Abandoned&) {
                    thrown = true;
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
    solver::Budget aside(solver::Budget::Aside{}, whole);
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
