// The rows of a sparse factor, one after another in chunks, each row whole
// in one chunk: they grow without a vector's doubling, which would hold
// half as much again as the rows while it copies, and up to twice as much
// for good, all of it counted against the budget.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "budget.hpp"
#include "parallel.hpp"
#include "poller.hpp"
#include "prefetch.hpp"

namespace tervik::solver {

// Chances are kept as `Chance`: double in complete factors, float where
// they only precondition.
template <class Chance>
class FactorRows {
    struct Chunk;
    // The last chunk's entries, to append to.
    struct Tail {
        std::int32_t* index;
        Chance* chance;
        std::size_t size, room;
    };

public:
    explicit FactorRows(Budget& budget)
        : chunks_(Counted<Chunk>(budget)), start_(1, 0, Counted<std::uint64_t>(budget)) {}

    struct Row {
        const std::int32_t* index;
        const Chance* chance;
        std::size_t size;
    };

    // Appends entries to the row being built, the last chunk's pointers and
    // count held here, where the compiler keeps them in registers, and
    // handed back by end_row, which ends the row: the next one starts.
    class Appender {
    public:
        explicit Appender(FactorRows& rows) noexcept : rows_(rows), tail_(rows.tail()) {}
        void push_back(std::int32_t j, double c) {
            if (tail_.size == tail_.room) tail_ = rows_.grow(tail_);
            tail_.index[tail_.size] = j;
            tail_.chance[tail_.size] = static_cast<Chance>(c);
            ++tail_.size;
        }
        void end_row() {
            rows_.hand_back(tail_);
            rows_.end_row();
        }

    private:
        FactorRows& rows_;
        Tail tail_;
    };
    // Room for the starts of `rows` rows, taken at once instead of doubling.
    void reserve(std::size_t rows) { start_.reserve(rows + 1); }

    std::size_t entries() const {
        std::size_t held = 0;
        for (const Chunk& c : chunks_) held += c.index.size();
        return held;
    }
    // The bytes an entry takes.
    static constexpr std::size_t kEntryBytes = sizeof(std::int32_t) + sizeof(Chance);

    // Brings in row i's start, and then its first entries, ahead of use.
    void prefetch_start(std::size_t i) const noexcept { prefetch(start_.data() + i); }
    void prefetch_row(std::size_t i) const noexcept {
        const Row row = (*this)[i];
        prefetch(row.index);
        prefetch(row.chance);
    }

    // The rows, looked up through pointers taken once: valid while no chunk
    // is added.
    class Reader {
    public:
        explicit Reader(const FactorRows& rows) noexcept
            : chunks_(rows.chunks_.empty() ? nullptr : rows.chunks_.data()),
              start_(rows.start_.data()) {}
        Row operator[](std::size_t i) const noexcept {
            if (!chunks_) return {nullptr, nullptr, 0};
            const std::uint64_t s = start_[i], e = start_[i + 1];
            const Chunk& chunk = chunks_[s >> kShift];
            const auto from = static_cast<std::size_t>(s & kMask);
            const std::size_t to = (e >> kShift) == (s >> kShift)
                                       ? static_cast<std::size_t>(e & kMask)
                                       : chunk.index.size();
            return {chunk.index.data() + from, chunk.chance.data() + from, to - from};
        }

    private:
        const Chunk* chunks_;
        const std::uint64_t* start_;
    };
    Row operator[](std::size_t i) const { return Reader(*this)[i]; }

    // Calls visit(i, (*this)[i]) for the rows i below `rows` in turn, from
    // the first on or, `kBackward`, from the last back: the same rows, each
    // without looking its chunk up. A visit returns the steps its work took,
    // handed to `poller` a stretch of rows at a time, up to a poll's worth:
    // so the loop over the rows makes no call, and the compiler keeps the
    // visits' pointers in registers throughout.
    template <bool kBackward, class Visit>
    void each_row(std::size_t rows, Poller& poller, const Visit& visit) const {
        std::uint64_t held = ~std::uint64_t{0};  // the chunk at hand
        const std::int32_t* index = nullptr;
        const Chance* chance = nullptr;
        std::size_t size = 0;
        const std::size_t every = poller.every();
        for (std::size_t k = 0; k < rows;) {
            std::size_t steps = 0;
            for (; k < rows && steps < every; ++k) {
                const std::size_t i = kBackward ? rows - 1 - k : k;
                const std::uint64_t s = start_[i], e = start_[i + 1];
                if (s == e) {
                    steps += visit(i, Row{nullptr, nullptr, 0});
                    continue;
                }
                if (s >> kShift != held) {
                    held = s >> kShift;
                    const Chunk& chunk = chunks_[held];
                    index = chunk.index.data();
                    chance = chunk.chance.data();
                    size = chunk.index.size();
                }
                const auto from = static_cast<std::size_t>(s & kMask);
                const std::size_t to =
                    e >> kShift == held ? static_cast<std::size_t>(e & kMask) : size;
                steps += visit(i, Row{index + from, chance + from, to - from});
            }
            poller.count(steps);
        }
    }

private:
    // A chunk's column or chance of each entry, its room taken once and,
    // where it is large and `touched`, first touched on the solve's threads:
    // in complete factors, built in few operations an entry, the pages'
    // first touch is a fifth of the time that filling them takes otherwise.
    template <class T>
    class Entries {
    public:
        Entries(const Counted<T>& alloc, std::size_t room, bool touched)
            : alloc_(alloc), data_(alloc_.allocate(room)), room_(room) {
            if (!touched || room < kTouchedOnThreads) return;
            const unsigned parts = threads_at_most();
            // A write every 4 KiB reaches every page of that size or more.
            constexpr std::size_t kStep = 4096 / sizeof(T);
            in_parallel(parts, [&](unsigned part) {
                for (std::size_t k = room * part / parts; k < room * (part + 1) / parts;
                     k += kStep)
                    data_[k] = T{};
            });
        }
        Entries(Entries&& other) noexcept
            : alloc_(other.alloc_),
              data_(std::exchange(other.data_, nullptr)),
              size_(other.size_),
              room_(other.room_) {}
        Entries& operator=(Entries&&) = delete;
        ~Entries() {
            if (data_) alloc_.deallocate(data_, room_);
        }

        T* data() const noexcept { return data_; }
        std::size_t size() const noexcept { return size_; }
        std::size_t capacity() const noexcept { return room_; }
        void push_back(T v) noexcept { data_[size_++] = v; }
        // Keeps the first `size`.
        void resize(std::size_t size) noexcept { size_ = size; }
        // Appends `count` from `from`, which fit.
        void append(const T* from, std::size_t count) noexcept {
            std::copy(from, from + count, data_ + size_);
            size_ += count;
        }

    private:
        Counted<T> alloc_;
        T* data_;
        std::size_t size_ = 0, room_;
    };
    static constexpr std::size_t kTouchedOnThreads = std::size_t{1} << 18;

    struct Chunk {
        Entries<std::int32_t> index;
        Entries<Chance> chance;
    };
    // A row's start: its chunk in the high bits, its place in it below.
    static constexpr int kShift = 40;
    static constexpr std::uint64_t kMask = (std::uint64_t{1} << kShift) - 1;
    // Chunks hold at least this many entries, and a quarter of those before
    // them up to the most: the space left at the end stays a small share.
    static constexpr std::size_t kLeast = 4096, kMost = std::size_t{1} << 22;

    void end_row() { start_.push_back(chunks_.empty() ? 0 : at(chunks_.size() - 1)); }
    Tail tail() const noexcept {
        if (chunks_.empty()) return {nullptr, nullptr, 0, 0};
        const Chunk& last = chunks_.back();
        return {last.index.data(), last.chance.data(), last.index.size(), last.index.capacity()};
    }
    void hand_back(const Tail& tail) noexcept {
        if (chunks_.empty()) return;
        chunks_.back().index.resize(tail.size);
        chunks_.back().chance.resize(tail.size);
    }
    // The tail handed back, and a new chunk's in its place.
    Tail grow(Tail tail) {
        hand_back(tail);
        grow();
        return this->tail();
    }

    std::uint64_t at(std::size_t chunk) const {
        return std::uint64_t{chunk} << kShift | chunks_[chunk].index.size();
    }

    // A new chunk, the row being built moved into it whole.
    void grow() {
        std::size_t from = 0, open = 0;
        const std::size_t held = entries();
        if (!chunks_.empty()) {
            from = static_cast<std::size_t>(start_.back() & kMask);
            open = chunks_.back().index.size() - from;
        }
        // A chunk takes at most half the budget left, so that a tight one is
        // not passed by a chunk far larger than the rows still to come.
        const std::size_t left = chunks_.get_allocator().budget->room() / (2 * kEntryBytes);
        const std::size_t room =
            std::max(std::min(std::clamp(held / 4, kLeast, kMost), left), 2 * open + kLeast);
        // Incomplete factors take many operations an entry, and their last
        // chunks' room left empty would be touched for nothing.
        constexpr bool touched = std::is_same_v<Chance, double>;
        Chunk next{Entries<std::int32_t>(chunks_.get_allocator(), room, touched),
                   Entries<Chance>(chunks_.get_allocator(), room, touched)};
        if (!chunks_.empty()) {
            Chunk& last = chunks_.back();
            next.index.append(last.index.data() + from, open);
            next.chance.append(last.chance.data() + from, open);
            last.index.resize(from);
            last.chance.resize(from);
        }
        chunks_.push_back(std::move(next));
        start_.back() = std::uint64_t{chunks_.size() - 1} << kShift;
    }

    CountedVector<Chunk> chunks_;
    CountedVector<std::uint64_t> start_;
};

}  // namespace tervik::solver
