#include "sparse_lu.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "order.hpp"

namespace tervik::odds {
namespace {

constexpr std::size_t kPollEvery = std::size_t{1} << 22;
// Rows of the dense block eliminated together: the panel stays in cache.
constexpr std::size_t kPanel = 64;
static_assert(kPanel % 4 == 0, "the finished rows pass on four at a time");

// Passes the finished rows k .. k + 3 of the block, from rk on, on to a later
// row ri: the four passes in turn, the same sums in the same order, with ri
// read and written once instead of four times.
void pass_four(double* ri, const double* rk, std::size_t d, std::size_t k, const double* pivot,
               const double* ended, double& ended_i) {
    const double* const r0 = rk;
    const double* const r1 = r0 + d;
    const double* const r2 = r1 + d;
    const double* const r3 = r2 + d;
    const double l0 = ri[k] / pivot[k];
    const double l1 = (ri[k + 1] + l0 * r0[k + 1]) / pivot[k + 1];
    const double l2 = (ri[k + 2] + l0 * r0[k + 2] + l1 * r1[k + 2]) / pivot[k + 2];
    const double l3 = (ri[k + 3] + l0 * r0[k + 3] + l1 * r1[k + 3] + l2 * r2[k + 3]) / pivot[k + 3];
    ri[k] = l0;
    ri[k + 1] = l1;
    ri[k + 2] = l2;
    ri[k + 3] = l3;
    ended_i = ended_i + l0 * ended[k] + l1 * ended[k + 1] + l2 * ended[k + 2] + l3 * ended[k + 3];
    for (std::size_t j = k + 4; j < d; ++j)
        ri[j] = ri[j] + l0 * r0[j] + l1 * r1[j] + l2 * r2[j] + l3 * r3[j];
}

}  // namespace

SparseLU::SparseLU(const Chain& chain, Budget& budget, const std::function<void()>& poll)
    : lower_(Counted<Entry>(budget)),
      upper_(Counted<Entry>(budget)),
      lower_start_(Counted<std::size_t>(budget)),
      upper_start_(Counted<std::size_t>(budget)),
      pivot_(Counted<double>(budget)),
      order_(Counted<std::int32_t>(budget)),
      block_(Counted<double>(budget)) {
    const std::size_t n = chain.size();
    Order order = elimination_order(chain, budget, poll);
    order_ = std::move(order.states);
    dense_from_ = order.dense_from;
    const std::size_t t = dense_from_, d = n - t;
    const Counted<char> alloc(budget);
    CountedVector<std::int32_t> position(n, alloc);  // each state's row in the factors
    for (std::size_t k = 0; k < n; ++k) position[order_[k]] = static_cast<std::int32_t>(k);
    lower_start_.assign(1, 0);
    upper_start_.assign(1, 0);
    pivot_.resize(n);
    CountedVector<double> ended(n, alloc);  // chance of ending the run, reduced

    // Row i in a dense scratch: the reduced chances, which columns are set,
    // the earlier columns still to eliminate (smallest first), the later ones.
    CountedVector<double> work(n, 0.0, alloc);
    CountedVector<char> set(n, 0, alloc);
    std::priority_queue<std::int32_t, CountedVector<std::int32_t>, std::greater<>> earlier{
        std::greater<>{}, CountedVector<std::int32_t>(alloc)};
    CountedVector<std::int32_t> later(alloc);
    std::size_t done = 0;

    for (std::size_t i = 0; i < n; ++i) {
        const auto si = static_cast<std::int32_t>(i);
        if (i == t) block_.assign(d * d, 0.0);
        // A row of the block takes the block's columns into the block, to be
        // eliminated there; only the sparse columns go through the scratch.
        const std::size_t into_block = i < t ? n : t;
        double* const row = i < t ? nullptr : block_.data() + (i - t) * d;
        auto add = [&](std::int32_t j, double w) {
            if (j == si) return;  // a return to i: implied by the pivot
            if (static_cast<std::size_t>(j) >= into_block) {
                row[j - t] += w;
                return;
            }
            if (!set[j]) {
                set[j] = 1;
                if (j < si) earlier.push(j);
                else later.push_back(j);
            }
            work[j] += w;
        };
        const std::size_t state = static_cast<std::size_t>(order_[i]);
        ended[i] = 0.0;
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[state * chain.stride + m];
            const double w = chain.weight[state * chain.stride + m];
            if (to < 0) ended[i] += w;
            else add(position[to], w);
        }
        // Eliminate the earlier states in order: their chances pass on.
        while (!earlier.empty()) {
            const std::int32_t p = earlier.top();
            earlier.pop();
            const double l = work[p] / pivot_[p];
            work[p] = 0.0;
            set[p] = 0;
            lower_.push_back({p, l});
            ended[i] += l * ended[p];
            for (std::size_t e = upper_start_[p]; e < upper_start_[p + 1]; ++e)
                add(upper_[e].index, l * upper_[e].chance);
            done += upper_start_[p + 1] - upper_start_[p];
        }
        if (i < t) {
            double leave = ended[i];
            for (const std::int32_t j : later) {
                upper_.push_back({j, work[j]});
                leave += work[j];
                work[j] = 0.0;
                set[j] = 0;
            }
            later.clear();
            pivot_[i] = leave;
            if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
        }
        lower_start_.push_back(lower_.size());
        upper_start_.push_back(upper_.size());
        done += 1;
        if (done >= kPollEvery) {
            done = 0;
            poll();
        }
    }
    eliminate_block(ended, poll);
}

void SparseLU::eliminate_block(CountedVector<double>& ended, const std::function<void()>& poll) {
    const std::size_t t = dense_from_, d = pivot_.size() - t;
    double* const block = block_.data();
    double* const pivot = pivot_.data() + t;
    double* const end = ended.data() + t;
    std::size_t done = 0;
    // A panel of rows at a time, the finished rows passing on to the whole
    // panel while it is in cache; every entry still takes the earlier rows
    // in order, as in the sparse rows.
    for (std::size_t first = 0; first < d; first += kPanel) {
        const std::size_t last = std::min(d, first + kPanel);
        for (std::size_t k = 0; k < first; k += 4) {
            for (std::size_t i = first; i < last; ++i)
                pass_four(block + i * d, block + k * d, d, k, pivot, end, end[i]);
            done += (last - first) * (d - k) * 4;
            if (done >= kPollEvery) {
                done = 0;
                poll();
            }
        }
        for (std::size_t k = first; k < last; ++k) {
            const double* const rk = block + k * d;
            double leave = end[k];
            for (std::size_t j = k + 1; j < d; ++j) leave += rk[j];
            if (!(leave > 0.0)) throw NotPrecise{std::numeric_limits<double>::infinity()};
            pivot[k] = leave;
            for (std::size_t i = k + 1; i < last; ++i) {
                double* const ri = block + i * d;
                const double l = ri[k] / leave;
                ri[k] = l;
                end[i] += l * end[k];
                // Running over ri[i] too keeps the loop plain: that slot
                // gathers the returns to i, which the pivot implies, and is
                // never read.
                for (std::size_t j = k + 1; j < d; ++j) ri[j] += l * rk[j];
            }
        }
    }
}

void SparseLU::solve_transposed(std::vector<double>& b) const {
    const std::size_t n = pivot_.size();
    std::vector<double> z(n);  // b in the factors' order
    for (std::size_t k = 0; k < n; ++k) z[k] = b[order_[k]];
    // U^T z = b, forward: each z_p passes on along row p of U.
    const std::size_t t = dense_from_, d = n - t;
    double* const zb = z.data() + t;  // the block's part
    for (std::size_t p = 0; p < t; ++p) {
        z[p] /= pivot_[p];
        for (std::size_t e = upper_start_[p]; e < upper_start_[p + 1]; ++e)
            z[upper_[e].index] += upper_[e].chance * z[p];
    }
    for (std::size_t p = 0; p < d; ++p) {
        const double zp = zb[p] /= pivot_[t + p];
        const double* const rp = block_.data() + p * d;
        for (std::size_t j = p + 1; j < d; ++j) zb[j] += rp[j] * zp;
    }
    // L^T x = z, backward: each x_k passes back along row k of L.
    for (std::size_t k = n; k-- > 0;) {
        if (k >= t) {
            const double* const rk = block_.data() + (k - t) * d;
            const double zk = z[k];
            for (std::size_t j = 0; j < k - t; ++j) zb[j] += rk[j] * zk;
        }
        for (std::size_t e = lower_start_[k]; e < lower_start_[k + 1]; ++e)
            z[lower_[e].index] += lower_[e].chance * z[k];
    }
    for (std::size_t k = 0; k < n; ++k) b[order_[k]] = z[k];
}

}  // namespace tervik::odds
