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

// The most entries the complete factors may hold in `room` bytes.
std::size_t most_direct_entries(std::size_t n, std::size_t room) {
    return (room - n * kDirectBytesPerState) / kDirectBytesPerEntry;
}

// What worth_factoring() finds, counted on a kept thread while this one
// goes on, from a budget aside within `budget`; the count stops at once
// when this goes. Its answer is unknown where the work meanwhile crowded it
// out of the budget.
class CountAside {
public:
    enum class Pays { counting, yes, no, unknown };

    CountAside(const Chain& chain, Budget& budget, KeptThreads& threads)
        : aside_(budget), threads_(threads), job_([this, &chain] { count(chain); }) {
        threads_.start_aside(job_);
    }
    ~CountAside() {
        stop_ = true;
        threads_.wait_aside();
    }
    CountAside(const CountAside&) = delete;
    CountAside& operator=(const CountAside&) = delete;

    Pays answer() const noexcept { return pays_; }
    // The answer, once the count is done; `poll` is called meanwhile.
    Pays wait(const std::function<void()>& poll) {
        threads_.wait_aside(poll);
        if (failed_) std::rethrow_exception(failed_);
        return pays_;
    }

private:
    struct Stopped {};

    void count(const Chain& chain) noexcept {
        const std::function<void()> until_stopped = [this] {
            if (stop_) throw Stopped{};
        };
        Pays pays = Pays::no;
        try {
            const std::size_t n = chain.size();
            if (balance_order_fill(chain, most_direct_entries(n, aside_.room()), kMostDirectWork,
                                   aside_, until_stopped))
                pays = Pays::yes;
        } catch (const TooMuchMemory&) {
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

    Budget aside_;
    KeptThreads& threads_;
    const std::function<void()> job_;
    std::atomic<bool> stop_ = false;
    std::atomic<Pays> pays_ = Pays::counting;
    std::exception_ptr failed_;
};

}  // namespace

// Whether the complete factors fit in what is left of the budget and cost
// at most kMostDirectWork a state, found before any is built.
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

// The complete factors into `lu` where they fit and pay, as worth_factoring()
// tells. They are built while the count runs aside, as they would be built
// after it, and given up as soon as it answers no; where the two together
// would pass the budget, though each alone would not, each runs again alone.
void factor_where_paying(const Chain& chain, Budget& budget, KeptThreads& threads,
                         const std::function<void()>& poll, std::optional<SparseLU>& lu) {
    using Pays = CountAside::Pays;
    if (budget.room() < chain.size() * kDirectBytesPerState) return;
    struct Abandoned {};
    Pays pays = Pays::unknown;
    {
        CountAside count(chain, budget, threads);
        const std::function<void()> while_paying = [&] {
            poll();
            const Pays now = count.answer();
            if (now != Pays::counting && now != Pays::yes) throw Abandoned{};
        };
        try {
            lu.emplace(chain, budget, while_paying);
        } catch (const Abandoned&) {
        } catch (const Crowded&) {
        } catch (const TooMuchMemory&) {
            poll();  // refused as alone: the complete factors' memory given back takes a while
            return;
        }
        pays = count.wait(poll);
    }
    if (pays == Pays::unknown) {
        lu.reset();
        pays = worth_factoring(chain, budget, poll) ? Pays::yes : Pays::no;
    }
    if (pays != Pays::yes) {
        lu.reset();
        poll();
    } else if (!lu) {
        try {
            lu.emplace(chain, budget, poll);
        } catch (const TooMuchMemory&) {
            poll();
        }
    }
}

}  // namespace tervik::solver
