#include "sparse_lu.hpp"

#include <functional>
#include <limits>
#include <queue>

#include "order.hpp"

namespace tervik::odds {
namespace {

constexpr std::size_t kPollEvery = std::size_t{1} << 22;

}  // namespace

SparseLU::SparseLU(const Chain& chain, std::size_t max_bytes, const std::function<void()>& poll) {
    const std::size_t n = chain.size();
    order_ = elimination_order(chain, max_bytes, poll);
    std::vector<std::int32_t> position(n);  // each state's row in the factors
    for (std::size_t k = 0; k < n; ++k) position[order_[k]] = static_cast<std::int32_t>(k);
    lower_start_.assign(1, 0);
    upper_start_.assign(1, 0);
    pivot_.resize(n);
    std::vector<double> ended(n);  // chance of ending the run, reduced

    // Row i in a dense scratch: the reduced chances, which columns are set,
    // the earlier columns still to eliminate (smallest first), the later ones.
    std::vector<double> work(n, 0.0);
    std::vector<char> set(n, 0);
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> earlier;
    std::vector<std::int32_t> later;
    std::size_t done = 0;

    for (std::size_t i = 0; i < n; ++i) {
        const auto si = static_cast<std::int32_t>(i);
        auto touch = [&](std::int32_t j) {
            if (set[j]) return;
            set[j] = 1;
            if (j < si) earlier.push(j);
            else later.push_back(j);
        };
        const std::size_t state = static_cast<std::size_t>(order_[i]);
        ended[i] = 0.0;
        for (int m = 0; m < chain.stride; ++m) {
            const std::int32_t to = chain.target[state * chain.stride + m];
            const double w = chain.weight[state * chain.stride + m];
            if (to < 0) ended[i] += w;
            else if (position[to] != si) touch(position[to]), work[position[to]] += w;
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
            for (std::size_t e = upper_start_[p]; e < upper_start_[p + 1]; ++e) {
                const std::int32_t j = upper_[e].index;
                if (j == si) continue;  // a return to i: implied by the pivot
                touch(j);
                work[j] += l * upper_[e].chance;
            }
            done += upper_start_[p + 1] - upper_start_[p];
        }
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
        lower_start_.push_back(lower_.size());
        upper_start_.push_back(upper_.size());

        if (entries() * kEntryBytes + n * kStateBytes > max_bytes)
            throw TooMuchMemory{n, entries() * kEntryBytes + n * kStateBytes, max_bytes};
        done += 1;
        if (done >= kPollEvery) {
            done = 0;
            poll();
        }
    }
}

void SparseLU::solve_transposed(std::vector<double>& b) const {
    const std::size_t n = pivot_.size();
    std::vector<double> z(n);  // b in the factors' order
    for (std::size_t k = 0; k < n; ++k) z[k] = b[order_[k]];
    // U^T z = b, forward: each z_p passes on along row p of U.
    for (std::size_t p = 0; p < n; ++p) {
        z[p] /= pivot_[p];
        for (std::size_t e = upper_start_[p]; e < upper_start_[p + 1]; ++e)
            z[upper_[e].index] += upper_[e].chance * z[p];
    }
    // L^T x = z, backward: each x_k passes back along row k of L.
    for (std::size_t k = n; k-- > 0;) {
        for (std::size_t e = lower_start_[k]; e < lower_start_[k + 1]; ++e)
            z[lower_[e].index] += lower_[e].chance * z[k];
    }
    for (std::size_t k = 0; k < n; ++k) b[order_[k]] = z[k];
}

}  // namespace tervik::odds
