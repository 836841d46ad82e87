// Sparse LU factors of the chain's matrix M = 37 (I - Q), Q the moves between
// the states where the run goes on, its states taken in elimination order.
//
// Elimination works on the reduced chain (Grassmann-Taksar-Heyman): the
// factors hold the chances, all positive, and each pivot is the chance of
// leaving its state once the earlier states are eliminated, summed from
// those chances instead of subtracted from 37. So no subtraction ever
// cancels and no pivoting is needed, in any order of the states: the order
// only decides the fill, and minimum degree keeps it small even where the
// la partage refunds tie the balances densely together. The states left
// once they are tied that densely are finished as one dense block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "budget.hpp"
#include "chain.hpp"
#include "factor_rows.hpp"

namespace tervik::solver {

// `Chance`: how the sparse factors keep their chances, double in complete
// factors, float in incomplete ones, which only precondition.
template <class Chance>
class Factors {
public:
    // Factorises; `poll` is called every few million operations and may
    // throw to abandon the work. The order, the factors and the work on them
    // are taken from `budget`, which must outlive the factors.
    Factors(const Chain& chain, Budget& budget, const std::function<void()>& poll);
    // Incomplete factors, for a preconditioner: in the chain's own order, a
    // reduced chance to a later state under `drop` times 37, or to an earlier
    // one under three times that, is dropped as it arises and taken for a
    // return to its row's state. So they are the complete factors of a chain
    // near this one, still without a subtraction, and far sparser. Where the
    // rows built so far show that the rest would not fit in the budget at
    // that drop, the later rows drop more, up to `coarsest`: so a tight
    // budget gets the finest factors it holds, built once.
    Factors(const Chain& chain, Budget& budget, const std::function<void()>& poll, double drop,
            double coarsest);

    // Overwrites b with x solving M^T x = b, both in the chain's order,
    // calling `poll` every so often.
    void solve_transposed(std::vector<double>& b, const std::function<void()>& poll) const;
    // Likewise for M x = b.
    void solve(std::vector<double>& b, const std::function<void()>& poll) const;
    // Incomplete factors' transposed solve in place, in their chances'
    // precision: b rounded to Chance goes into scratch(), and x is read
    // there after solve_scratch_transposed(). So a caller that makes b in a
    // pass of its own rounds it there, and reads x at half the bytes, with
    // the bits solve_transposed gives. One solve at a time.
    std::span<Chance> scratch() const { return {scratch_.data(), scratch_.size()}; }
    void solve_scratch_transposed(const std::function<void()>& poll) const;
    // The chances the sparse factors hold, off the diagonal and outside the
    // dense block.
    std::size_t entries() const { return lower_.entries() + upper_.entries(); }

private:
    explicit Factors(Budget& budget);
    // `least`: the least reduced chance kept, 0 for the complete factors,
    // raised up to `most_least` where the budget calls for it.
    void factorise(const Chain& chain, const std::function<void()>& poll, double least,
                   double most_least);
    // The two solves on a right-hand side in the factors' order, `Value`
    // double or, where the factors only precondition, their `Chance`.
    template <class Value>
    void solve_in_order_transposed(Value* z, const std::function<void()>& poll) const;
    void solve_in_order(std::vector<double>& z, const std::function<void()>& poll) const;
    // GTH on the dense block, its rows' sparse part already eliminated.
    void eliminate_block(CountedVector<double>& ended, const std::function<void()>& poll);

    // Row i of L, as chances l (L = -l below the unit diagonal), is
    // lower_[i]; likewise row i of U above its diagonal pivot_[i].
    FactorRows<Chance> lower_, upper_;
    CountedVector<double> pivot_;
    // Incomplete factors' pivots in float too, for the transposed solve,
    // which divides in float anyway: half the bytes to read, the same bits.
    CountedVector<Chance> pivot_chance_;
    CountedVector<std::int32_t> order_;  // the state in each row, unless
    bool in_chain_order_ = false;        // each row's state is its own
    // Rows and columns from dense_from_ on are the dense block, row-major:
    // U's chances above its diagonal, L's below. Those rows keep their
    // chances l to the earlier columns in lower_.
    std::size_t dense_from_ = 0;
    CountedVector<double> block_;
    // Incomplete factors solve in their chances' precision, in this scratch
    // (so a solve at a time): half the bytes to pass over.
    mutable CountedVector<Chance> scratch_;
};

using SparseLU = Factors<double>;
using IncompleteLU = Factors<float>;

}  // namespace tervik::solver
