// The bytes a solve holds, counted as they are taken, so that it refuses
// before its memory passes the caller's limit instead of after.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "unsolvable.hpp"

namespace tervik::solver {

// A budget may be shared by two threads at once: the solve's own, and one
// doing work aside on a budget of its own within it (see below).
class Budget {
public:
    explicit Budget(std::size_t limit) : limit_(limit) {}
    // A budget for work beside the rest of `whole`'s, on another thread: its
    // limit is the room `whole` has left now, and what it takes is taken from
    // `whole` too but left out of whole.room(), so that the work meanwhile
    // sizes and decides what it takes as it would alone. `whole` must
    // outlive it.
    struct Aside {};
    Budget(Aside, Budget& whole) : limit_(whole.room()), whole_(&whole) {}
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

    // Takes `count` items of `size` bytes and `extra` bytes more, or throws
    // TooMuchMemory (its states left 0, for the caller to name) when that
    // would pass the limit. Where it would not, but the work aside and the
    // rest together would pass the whole's limit, throws Crowded instead: a
    // refusal the work alone would not have met. Returns the bytes taken.
    std::size_t take(std::size_t count, std::size_t size, std::size_t extra = 0) {
        const std::lock_guard lock(mutex_);
        const std::size_t room = limit_ - used_;
        if (extra > room || count > (room - extra) / size) {
            const std::size_t most = std::numeric_limits<std::size_t>::max();
            const bool huge = extra > most - used_ || count > (most - used_ - extra) / size;
            throw TooMuchMemory{0, huge ? most : used_ + extra + count * size, limit_};
        }
        const std::size_t bytes = count * size + extra;
        if (whole_) whole_->take_aside(bytes);
        else if (bytes > room - aside_) throw Crowded{};
        used_ += bytes;
        return bytes;
    }
    void give(std::size_t bytes) noexcept {
        const std::lock_guard lock(mutex_);
        used_ -= bytes;
        if (whole_) whole_->give_aside(bytes);
    }
    std::size_t room() const noexcept {
        const std::lock_guard lock(mutex_);
        return limit_ - used_;
    }

private:
    void take_aside(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        if (bytes > limit_ - used_ - aside_) throw Crowded{};
        aside_ += bytes;
    }
    void give_aside(std::size_t bytes) noexcept {
        const std::lock_guard lock(mutex_);
        aside_ -= bytes;
    }

    const std::size_t limit_;
    std::size_t used_ = 0;   // taken here
    std::size_t aside_ = 0;  // taken by the budgets aside
    Budget* const whole_ = nullptr;
    mutable std::mutex mutex_;
};

// What the heap adds to each block it hands out, its header and rounding,
// at most on the common allocators: a block counts with it.
constexpr std::size_t kBlockOverhead = 32;

// An allocator that takes what it allocates from a budget.
template <class T>
struct Counted {
    using value_type = T;

    explicit Counted(Budget& budget) noexcept : budget(&budget) {}
    template <class U>
    Counted(const Counted<U>& other) noexcept : budget(other.budget) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = budget->take(n, sizeof(T), kBlockOverhead);
        try {
            return std::allocator<T>().allocate(n);
        } catch (...) {
            budget->give(bytes);
            throw;
        }
    }
    void deallocate(T* p, std::size_t n) noexcept {
        std::allocator<T>().deallocate(p, n);
        budget->give(n * sizeof(T) + kBlockOverhead);
    }
    friend bool operator==(const Counted& a, const Counted& b) noexcept {
        return a.budget == b.budget;
    }

    Budget* budget;
};

template <class T>
using CountedVector = std::vector<T, Counted<T>>;

// Bytes held from a budget for as long as it lives, for memory the budget
// cannot see being allocated.
class Held {
public:
    Held(Budget& budget, std::size_t count, std::size_t size)
        : budget_(budget), bytes_(budget.take(count, size)) {}
    ~Held() { budget_.give(bytes_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Budget& budget_;
    std::size_t bytes_;
};

}  // namespace tervik::solver
