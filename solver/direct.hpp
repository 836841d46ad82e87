// The factors of a run without refunds: complete ones where they fit in the
// budget and pay against the iterative solve, found from their structure
// before any chance is worked out, else the iterative solve's.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

#include "budget.hpp"
#include "chain.hpp"
#include "parallel.hpp"
#include "sparse_lu.hpp"

namespace tervik::solver {

// Whether the complete factors fit in what is left of the budget and cost
// at most so many operations a state, counted alone.
bool worth_factoring(const Chain& chain, Budget& budget, const std::function<void()>& poll);

// What worth_factoring() finds, counted on a kept thread of `threads` while
// this one goes on, from a budget aside within `budget`; the count stops
// at once when this goes. Its answer is unknown where the work meanwhile
// crowded it out of the budget.
class CountAside {
public:
    enum class Pays { counting, yes, no, unknown };

    CountAside(const Chain& chain, Budget& budget, KeptThreads& threads);
    ~CountAside();
    CountAside(const CountAside&) = delete;
    CountAside& operator=(const CountAside&) = delete;

    Pays answer() const noexcept { return pays_; }
    // The answer, once the count is done; `poll` is called meanwhile.
    Pays wait(const std::function<void()>& poll);

private:
    struct Stopped {};
    void count(const Chain& chain) noexcept;

    Budget aside_;
    KeptThreads& threads_;
    const std::function<void()> job_;
    std::atomic<bool> stop_ = false;
    std::atomic<Pays> pays_ = Pays::counting;
    std::exception_ptr failed_;
};

// The iterative solve's factors and what they hold from the budget, built
// by build(poll), which may refuse (TooMuchMemory) and may throw what
// `poll` throws, and given back by reset().
class Preconditioner {
public:
    virtual void build(const std::function<void()>& poll) = 0;
    virtual void reset() noexcept = 0;
    virtual bool built() const noexcept = 0;

protected:
    ~Preconditioner() = default;
};

// The complete factors into `lu` (empty) where worth_factoring() finds they
// pay and they fit, the very factors built after it; else `pre` built, the
// same as built after both. The count runs on a kept thread while what the
// room left makes likely is built here; that is given up as soon as the
// count answers otherwise, and where the two together would pass the
// budget, though each alone would not, each runs again alone. `poll` is
// called on this thread only, and may throw: both then stop, and all they
// took is given back.
void choose_factors(const Chain& chain, Budget& budget, KeptThreads& threads,
                    const std::function<void()>& poll, std::optional<SparseLU>& lu,
                    Preconditioner& pre);

}  // namespace tervik::solver
