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
#include <vector>

#include "budget.hpp"
#include "chain.hpp"

namespace tervik::odds {

class SparseLU {
public:
    // Factorises; `poll` is called every few million operations and may
    // throw to abandon the work. The order, the factors and the work on them
    // are taken from `budget`, which must outlive the factors.
    SparseLU(const Chain& chain, Budget& budget, const std::function<void()>& poll);

    // Overwrites b with x solving M^T x = b, both in the chain's order.
    void solve_transposed(std::vector<double>& b) const;

private:
    // GTH on the dense block, its rows' sparse part already eliminated.
    void eliminate_block(CountedVector<double>& ended, const std::function<void()>& poll);

    // Sparse entries, their columns and chances apart: 12 bytes each, not a
    // padded 16.
    struct Entries {
        explicit Entries(Budget& budget)
            : index(Counted<std::int32_t>(budget)), chance(Counted<double>(budget)) {}
        void push_back(std::int32_t j, double c) {
            index.push_back(j);
            chance.push_back(c);
        }
        std::size_t size() const { return index.size(); }

        CountedVector<std::int32_t> index;
        CountedVector<double> chance;
    };
    // Row i of L, as chances l (L = -l below the unit diagonal), is
    // lower_[lower_start_[i] .. lower_start_[i + 1]); likewise row i of U
    // above its diagonal pivot_[i].
    Entries lower_, upper_;
    CountedVector<std::size_t> lower_start_, upper_start_;
    CountedVector<double> pivot_;
    CountedVector<std::int32_t> order_;  // the state in each row
    // Rows and columns from dense_from_ on are the dense block, row-major:
    // U's chances above its diagonal, L's below. Those rows keep their
    // chances l to the earlier columns in lower_.
    std::size_t dense_from_ = 0;
    CountedVector<double> block_;
};

}  // namespace tervik::odds
