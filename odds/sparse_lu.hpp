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

#include "chain.hpp"

namespace tervik::odds {

class SparseLU {
public:
    // Factorises; `poll` is called every few million operations and may
    // throw to abandon the work. Throws TooMuchMemory when the factors would
    // take more than max_bytes.
    SparseLU(const Chain& chain, std::size_t max_bytes, const std::function<void()>& poll);

    // Overwrites b with x solving M^T x = b, both in the chain's order.
    void solve_transposed(std::vector<double>& b) const;

    // The bytes the factors take with `block` entries in the dense block.
    std::size_t bytes(std::size_t block) const;

    // The bytes each sparse entry of the factors takes, and each state
    // besides (with its place in the order and the solve's copy of b).
    static constexpr std::size_t kEntryBytes = sizeof(std::int32_t) + sizeof(double);
    static constexpr std::size_t kStateBytes =
        2 * sizeof(std::size_t) + 3 * sizeof(double) + 2 * sizeof(std::int32_t);

private:
    // GTH on the dense block, its rows' sparse part already eliminated.
    void eliminate_block(std::vector<double>& ended, const std::function<void()>& poll);

    struct Entry {
        std::int32_t index;
        double chance;
    };
    // Row i of L, as chances l (L = -l below the unit diagonal), is
    // lower_[lower_start_[i] .. lower_start_[i + 1]); likewise row i of U
    // above its diagonal pivot_[i].
    std::vector<Entry> lower_, upper_;
    std::vector<std::size_t> lower_start_, upper_start_;
    std::vector<double> pivot_;
    std::vector<std::int32_t> order_;  // the state in each row
    // Rows and columns from dense_from_ on are the dense block, row-major:
    // U's chances above its diagonal, L's below. Those rows keep their
    // chances l to the earlier columns in lower_.
    std::size_t dense_from_ = 0;
    std::vector<double> block_;
};

}  // namespace tervik::odds
