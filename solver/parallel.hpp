// Work spread over a few threads of the solve's own. Only the calling
// thread polls: the parts run between two polls, and each part's sums are
// its own, so that a result never depends on the threads' timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tervik::solver {

// The most threads a solve runs at once, its own included, and the memory
// counted for each of the others: the stack it touches and its state.
constexpr unsigned kThreads = 4;
constexpr std::size_t kThreadBytes = std::size_t{64} << 10;

// The most threads this thread's work may share out, while a ThreadLimit
// lives: no limit unless one is set.
inline thread_local unsigned thread_limit = kThreads;

// The threads worth sharing work over here: kThreads, or the machine's
// cores where they are fewer, or the limit set.
inline unsigned threads_at_most() {
    return std::max(1u, std::min({kThreads, thread_limit, std::thread::hardware_concurrency()}));
}

// Limits the threads the calling thread's work shares out for as long as it
// lives: the same results on fewer threads, for a test to compare.
class ThreadLimit {
public:
    explicit ThreadLimit(unsigned most) noexcept : outer_(thread_limit) { thread_limit = most; }
    ~ThreadLimit() { thread_limit = outer_; }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    const unsigned outer_;
};

// Threads kept for as long as it lives, for every in_parallel call its
// making thread makes meanwhile, instead of threads started and joined at
// each call. They start at the first call that wants them; one that cannot
// be had leaves its parts to the calling thread. They are joined on every
// way out of its scope, an unwind included.
class KeptThreads {
public:
    KeptThreads() : outer_(current_) { current_ = this; }
    ~KeptThreads() {
        current_ = outer_;
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    KeptThreads(const KeptThreads&) = delete;
    KeptThreads& operator=(const KeptThreads&) = delete;

    // Those of the calling thread's innermost scope, if any.
    static KeptThreads* current() noexcept { return current_; }

    // Runs work(part) for every part below `parts`: the first here, the
    // next ones on the kept threads, those beyond them here too, in turn.
    template <class Work>
    void run(unsigned parts, const Work& work) {
        if (parts <= 1) {  // nothing to share: no thread is started or woken
            work(0u);
            return;
        }
        if (!started_) start();
        unsigned kept = 0;
        {
            const std::lock_guard lock(mutex_);
            // The thread of a job aside takes no part meanwhile.
            const std::size_t free = threads_.size() - (aside_ ? 1 : 0);
            kept = static_cast<unsigned>(std::min<std::size_t>(parts - 1, free));
            work_ = &work;
            call_ = [](const void* w, unsigned part) { (*static_cast<const Work*>(w))(part); };
            parts_ = kept + 1;
            pending_ = kept;
            ++round_;
        }
        wake_.notify_all();
        // The kept threads read `work` until they are done, an unwind or not.
        const struct Done {
            KeptThreads& pool;
            ~Done() {
                std::unique_lock lock(pool.mutex_);
                pool.done_.wait(lock, [&] { return pool.pending_ == 0; });
            }
        } done{*this};
        work(0u);
        for (unsigned part = kept + 1; part < parts; ++part) work(part);
    }

    // Runs job() on the last kept thread, beside the calling thread's work,
    // which meanwhile shares its parts over the others; where no thread can
    // be had, job() runs here at once. `job` must not throw, and must stay
    // until wait_aside() returns, which it does once the job is done, calling
    // `poll` every so often meanwhile if it is given one: a poll that throws
    // leaves the job running.
    void start_aside(const std::function<void()>& job) {
        if (!started_) start();
        if (threads_.empty()) {
            job();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            aside_ = &job;
            aside_part_ = static_cast<unsigned>(threads_.size());
        }
        wake_.notify_all();
    }
    void wait_aside(const std::function<void()>& poll = nullptr) {
        std::unique_lock lock(mutex_);
        while (!done_.wait_for(lock, kAsidePolls, [&] { return aside_ == nullptr; })) {
            if (!poll) continue;
            lock.unlock();
            poll();
            lock.lock();
        }
    }

private:
    static constexpr std::chrono::milliseconds kAsidePolls{2};

    void start() {
        started_ = true;
        threads_.reserve(kThreads - 1);
        for (unsigned part = 1; part < kThreads; ++part) {
            try {
                threads_.emplace_back([this, part] { serve(part); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    void serve(unsigned part) {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto mine = [&] { return aside_ && part == aside_part_; };
            wake_.wait(lock, [&] { return stop_ || round_ != seen || mine(); });
            if (mine()) {
                lock.unlock();
                (*aside_)();
                lock.lock();
                aside_ = nullptr;
                done_.notify_all();
                continue;
            }
            if (stop_) return;
            seen = round_;
            if (part >= parts_) continue;
            lock.unlock();
            call_(work_, part);
            lock.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }

    static inline thread_local KeptThreads* current_ = nullptr;
    KeptThreads* const outer_;
    std::vector<std::thread> threads_;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    // The call at hand: its work, its parts, those still running, and its
    // number, which tells a thread woken that it is a new one; and the job
    // aside, while it runs.
    const void* work_ = nullptr;
    const std::function<void()>* aside_ = nullptr;
    unsigned aside_part_ = 0;
    void (*call_)(const void*, unsigned) = nullptr;
    unsigned parts_ = 0, pending_ = 0;
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

// Runs work(part) for every part below `parts`, each on a thread of its own
// but the first, which runs on this one; a thread that cannot be had leaves
// its part to this one. All are done on return. Within a KeptThreads' scope
// its threads take the parts.
template <class Work>
void in_parallel(unsigned parts, const Work& work) {
    if (KeptThreads* const kept = KeptThreads::current()) {
        kept->run(parts, work);
        return;
    }
    std::vector<std::jthread> others;
    std::vector<unsigned> here{0};
    others.reserve(parts);
    for (unsigned part = 1; part < parts; ++part) {
        try {
            others.emplace_back(work, part);
        } catch (const std::system_error&) {
            here.push_back(part);
        }
    }
    for (const unsigned part : here) work(part);
}

// Runs work(part, from, to) over the states 0 .. n - 1, a block of them
// at a time split into kThreads parts, polling after each block. The parts
// are the same on every machine, so are sums made part by part; a block too
// small to be worth threads runs its parts here, one after another.
template <class Work>
void over_blocks(std::size_t n, const std::function<void()>& poll, const Work& work) {
    constexpr std::size_t kBlock = std::size_t{1} << 20, kLeastThreaded = std::size_t{1} << 15;
    for (std::size_t first = 0; first < n; first += kBlock) {
        const std::size_t size = std::min(kBlock, n - first);
        const auto part = [&](unsigned p) {
            work(p, first + size * p / kThreads, first + size * (p + 1) / kThreads);
        };
        if (size < kLeastThreaded) {
            for (unsigned p = 0; p < kThreads; ++p) part(p);
        } else {
            in_parallel(kThreads, part);
        }
        poll();
    }
}

}  // namespace tervik::solver
