#include "direct.hpp"

#include <atomic>
#include <exception>

#include "fill.hpp"

namespace tervik::solver {
namespace {

// Without refunds the complete factors are built where their structure
// shows that they fit and cost at most so many operations a state (an
// entry each, and each entry an eliminated row passes on): past that the
// iterative solve is the faster, and its cost grows only with the states.
// The bytes they take beside their entries, at most, a state (its pivot,
// place, reduced chance of ending, row starts and scratch), and an entry's
// bytes, with room for the chunk it lies in to be a quarter empty.
constexpr std::size_t kMostDirectWork = 320;
constexpr std::size_t kDirectBytesPerState = 64;
constexpr std::size_t kDirectBytesPerEntry = (sizeof(double) + sizeof(std::int32_t)) * 5 / 4;

// Complete factors that pay take some three operations an entry or more
// (each entry an eliminated row passes on): a budget for fewer entries
// than that allows is unlikely to hold them.
constexpr std::size_t kLeastWorkPerEntry = 3;

// The most entries the complete factors may hold in `room` bytes.
std::size_t most_direct_entries(std::size_t n, std::size_t room) {
    return (room - n * kDirectBytesPerState) / kDirectBytesPerEntry;
}

}  // namespace

bool worth_factoring(const Chain& chain, Budget& budget, const std::function<void()>& poll) {
    const std::size_t n = chain.size(), room = budget.room();
    if (room < n * kDirectBytesPerState) return false;
    try {
        return balance_order_fill(chain, most_direct_entries(n, room), kMostDirectWork, budget,
                                  poll)
            .has_value();
    } catch (const TooMuchMemory&) {
        return false;
    }
}

CountAside::CountAside(const Chain& chain, Budget& budget, KeptThreads& threads)
    : aside_(Budget::Aside{}, budget), threads_(threads), job_([this, &chain] { count(chain); }) {
    threads_.start_aside(job_);
}

CountAside::~CountAside() {
    stop_ = true;
    threads_.wait_aside();
}

CountAside::Pays CountAside::wait(const std::function<void()>& poll) {
    threads_.wait_aside(poll);
    if (failed_) std::rethrow_exception(failed_);
    return pays_;
}

void CountAside::count(const Chain& chain) noexcept {
    const std::function<void()> until_stopped = [this] {
        if (stop_) throw Stopped{};
    };
    Pays pays = Pays::no;
    try {
        pays = worth_factoring(chain, aside_, until_stopped) ? Pays::yes : Pays::no;
    } catch (const Crowded&) {
        pays = Pays::unknown;
    } catch (const Stopped&) {
        pays = Pays::unknown;
    } catch (...) {
        failed_ = std::current_exception();
        pays = Pays::unknown;
    }
    pays_ = pays;
}

void choose_factors(const Chain& chain, Budget& budget, KeptThreads& threads,
                    const std::function<void()>& poll, std::optional<SparseLU>& lu,
                    Preconditioner& pre) {
    using Pays = CountAside::Pays;
    const std::size_t n = chain.size(), room = budget.room();
    if (room < n * kDirectBytesPerState) {
        pre.build(poll);
        return;
    }
    // What is built meanwhile: the complete factors where the room makes
    // them likely, else the preconditioner; either is given up as soon as
    // the count answers otherwise. A refusal of the preconditioner stands
    // where the complete factors do not come instead.
    const bool direct = most_direct_entries(n, room) >= n * kMostDirectWork / kLeastWorkPerEntry;
    struct Abandoned {};
    // What the factors built meanwhile threw, as they would have alone.
    std::exception_ptr failed;
    bool refused = false;
    Pays pays = Pays::unknown;
    {
        CountAside count(chain, budget, threads);
        const Pays expected = direct ? Pays::yes : Pays::no;
        const std::function<void()> while_expected = [&] {
            poll();
            const Pays now = count.answer();
            if (now != Pays::counting && now != expected) throw Abandoned{};
        };
        try {
            if (direct) lu.emplace(chain, budget, while_expected);
            else pre.build(while_expected);
        } catch (const Abandoned&) {
        } catch (const Crowded&) {
        } catch (const TooMuchMemory&) {
            failed = std::current_exception();
            refused = true;
        } catch (const NotPrecise&) {
            failed = std::current_exception();
        }
        if (!pre.built()) pre.reset();  // what a build given up holds
        // Complete factors refused leave the preconditioner, whatever the
        // count's answer.
        pays = direct && refused ? Pays::no : count.wait(poll);
    }
    if (pays == Pays::unknown) {
        lu.reset();
        pre.reset();
        pays = worth_factoring(chain, budget, poll) ? Pays::yes : Pays::no;
    }
    if (pays == Pays::yes) {
        pre.reset();
        if (direct && failed) std::rethrow_exception(failed);
        if (!lu) {
            try {
                lu.emplace(chain, budget, poll);
            } catch (const TooMuchMemory&) {
            }
        }
        if (lu) return;
    }
    lu.reset();
    poll();  // the complete factors' memory given back takes a while
    if (!direct && failed) std::rethrow_exception(failed);
    if (!pre.built()) pre.build(poll);
}

}  // namespace tervik::solver
