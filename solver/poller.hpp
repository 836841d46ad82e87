// A solve's poll, called after every so much work: the work is counted in
// the steps of the loops that do it (a state, an entry of the factors), so
// that a call comes every millisecond or so, often enough for Ctrl-C to be
// answered at once and seldom enough to cost nothing.
#pragma once

#include <cstddef>
#include <functional>

namespace tervik::solver {

class Poller {
public:
    static constexpr std::size_t kSteps = std::size_t{1} << 20;

    explicit Poller(const std::function<void()>& poll, std::size_t every = kSteps)
        : poll_(poll), every_(every) {}

    // The poll itself, for work that counts its own steps.
    const std::function<void()>& function() const { return poll_; }
    // The steps between two polls.
    std::size_t every() const { return every_; }

    void count(std::size_t steps) {
        done_ += steps;
        if (done_ >= every_) {
            done_ = 0;
            poll_();
        }
    }

private:
    const std::function<void()>& poll_;
    std::size_t every_;
    std::size_t done_ = 0;
};

}  // namespace tervik::solver
