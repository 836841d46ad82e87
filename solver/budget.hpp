// The bytes a solve holds, counted as they are taken, so that it refuses
// before its memory passes the caller's limit instead of after.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "unsolvable.hpp"

namespace tervik::solver {

class Budget {
public:
    explicit Budget(std::size_t limit) : limit_(limit) {}
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

    // Takes `count` items of `size` bytes and `extra` bytes more, or throws
    // TooMuchMemory (its states left 0, for the caller to name) when that
    // would pass the limit. Returns the bytes taken.
    std::size_t take(std::size_t count, std::size_t size, std::size_t extra = 0) {
        const std::size_t room = limit_ - used_;
        if (extra > room || count > (room - extra) / size) {
            const std::size_t most = std::numeric_limits<std::size_t>::max();
            const bool huge = extra > most - used_ || count > (most - used_ - extra) / size;
            throw TooMuchMemory{0, huge ? most : used_ + extra + count * size, limit_};
        }
        used_ += count * size + extra;
        return count * size + extra;
    }
    void give(std::size_t bytes) noexcept { used_ -= bytes; }
    std::size_t room() const noexcept { return limit_ - used_; }

private:
    std::size_t limit_;
    std::size_t used_ = 0;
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
