// The factors built on one thread and on several: the same entries, the
// same solves to the bit, the same bytes held or the same refusal, under
// roomy budgets and tight ones; and a poll that throws stops the threads,
// every byte given back.
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "budget.hpp"
#include "chains.hpp"
#include "check.hpp"
#include "parallel.hpp"
#include "sparse_lu.hpp"

namespace {

namespace solver = tervik::solver;

const std::function<void()> kNoPoll = [] {};

// What a build gave: its refusal, or its entries, the bytes it holds and
// both solves of a right-hand side with every entry set.
struct Built {
    std::optional<solver::TooMuchMemory> refused;
    std::size_t entries = 0, held = 0;
    std::vector<double> transposed, plain;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool same(const Built& a, const Built& b) {
    if (a.refused || b.refused)
        return a.refused && b.refused && a.refused->bytes == b.refused->bytes;
    return a.entries == b.entries && a.held == b.held && same_bits(a.transposed, b.transposed) &&
           same_bits(a.plain, b.plain);
}

enum class Kind { complete, incomplete };
// The drops of incomplete factors: the finest, and the coarsest allowed.
constexpr double kFine = 3e-4, kCoarse = 1e-3;
// How a build drops: from `drop` up to `coarsest` (incomplete factors).
struct Drops {
    double drop, coarsest;
};
constexpr Drops kFineOnly{kFine, kFine}, kCoarseOnly{kCoarse, kCoarse},
    kFineToCoarse{kFine, kCoarse};

Built build(const solver::Chain& chain, Kind kind, Drops drops, solver::Budget& budget,
            unsigned threads, const std::function<void()>& poll = kNoPoll) {
    const solver::ThreadLimit limited(threads);
    const std::size_t room = budget.room();
    Built r;
    const auto take = [&](const auto& lu) {
        r.entries = lu.entries();
        r.held = room - budget.room();
        std::vector<double> b(chain.size());
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + static_cast<double>(i % 7) / 8;
        r.transposed = r.plain = b;
        lu.solve_transposed(r.transposed, kNoPoll);
        lu.solve(r.plain, kNoPoll);
    };
    try {
        if (kind == Kind::complete) take(solver::SparseLU(chain, budget, poll));
        else take(solver::IncompleteLU(chain, budget, poll, drops.drop, drops.coarsest));
    } catch (const solver::TooMuchMemory& e) {
        r.refused = e;
    }
    return r;
}

Built build(const solver::Chain& chain, Kind kind, Drops drops, std::size_t limit,
            unsigned threads) {
    solver::Budget budget(limit);
    return build(chain, kind, drops, budget, threads);
}

struct Case {
    const char* what;
    solver::Rules rules;
    Kind kind;
};

// Each case under a roomy budget and, for incomplete factors, one so tight
// that the rows ahead coarsen (their entries between the finest factors'
// and the coarsest's), and one that refuses them: on two and four threads
// as on one. The la partage run's factors end in a dense block, its panels
// spread over the threads.
void the_same_on_every_count_of_threads() {
    const Case cases[] = {
        {"steps of 0.01, complete", chains::run(1, 2000, 1000, 1000, false), Kind::complete},
        {"steps of 0.01 from 50, complete", chains::run(1, 5000, 2500, 2500, false),
         Kind::complete},
        {"la partage, complete", chains::run(1, 1000, 300, 300, true), Kind::complete},
        {"steps of 0.01, incomplete", chains::run(1, 5000, 2500, 2500, false), Kind::incomplete},
    };
    constexpr std::size_t kRoomy = std::size_t{1} << 30;
    for (const Case& c : cases) {
        solver::Budget roomy(kRoomy);
        const solver::Chain chain = solver::build_chain(c.rules, 10000000, roomy, kNoPoll);
        struct Alone {
            std::size_t limit;
            Drops drops;
            Built built;
        };
        std::vector<Alone> alone{{kRoomy, kFineOnly, build(chain, c.kind, kFineOnly, kRoomy, 1)}};
        if (c.kind == Kind::incomplete) {
            const Built fine = alone[0].built;
            const Built coarse = build(chain, c.kind, kCoarseOnly, kRoomy, 1);
            const std::size_t tight = (fine.held + coarse.held) / 2;
            alone.push_back({tight, kFineToCoarse, build(chain, c.kind, kFineToCoarse, tight, 1)});
            const Built& coarsened = alone.back().built;
            check::that(!coarsened.refused && coarse.entries < coarsened.entries &&
                            coarsened.entries < fine.entries,
                        std::string(c.what) + ": coarsened under " + std::to_string(tight));
            const std::size_t small = coarse.held / 2;
            alone.push_back({small, kFineToCoarse, build(chain, c.kind, kFineToCoarse, small, 1)});
            check::that(alone.back().built.refused.has_value(), std::string(c.what) + ": refused");
        }
        for (const unsigned threads : {2u, 4u}) {
            for (const Alone& a : alone) {
                check::that(same(build(chain, c.kind, a.drops, a.limit, threads), a.built),
                            std::string(c.what) + " under " + std::to_string(a.limit) +
                                " bytes on " + std::to_string(threads) + " threads");
            }
        }
    }
}

struct Stop {};

// A poll that throws at its k-th call, for every k until one is not reached,
// with the solve's kept threads and without: it is thrown here, the threads
// are joined (the build returns at all), and every byte is given back.
void a_throwing_poll_stops_the_threads() {
    solver::Budget roomy(std::size_t{1} << 30);
    const solver::Chain chain =
        solver::build_chain(chains::run(1, 5000, 2500, 2500, false), 10000000, roomy, kNoPoll);
    constexpr std::size_t kLimit = std::size_t{1} << 30;
    for (const Kind kind : {Kind::complete, Kind::incomplete}) {
        for (const bool kept : {false, true}) {
            for (int k = 1;; ++k) {
                const std::string at =
                    std::string(kind == Kind::complete ? "complete" : "incomplete") +
                    (kept ? ", kept threads" : "") + ", poll " + std::to_string(k);
                int polls = 0;
                const std::function<void()> poll = [&] {
                    if (++polls == k) throw Stop{};
                };
                bool thrown = false;
                Built built;
                solver::Budget budget(kLimit);
                {
                    std::optional<solver::KeptThreads> threads;
                    if (kept) threads.emplace();
                    try {
                        built = build(chain, kind, kFineToCoarse, budget, solver::kThreads, poll);
                    } catch (const Stop&) {
                        thrown = true;
                    }
                }
                check::that(thrown || built.entries > 0, at + ": built");
                check::that(budget.room() == kLimit, at + ": all given back");
                if (!thrown) {
                    check::that(k > 2, at + ": polled before");
                    break;
                }
            }
        }
    }
}

}  // namespace

int main() {
    the_same_on_every_count_of_threads();
    a_throwing_poll_stops_the_threads();
    return check::result("factor_threads");
}
