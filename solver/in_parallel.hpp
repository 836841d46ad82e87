// Work spread over threads, every part done on return.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace tervik::solver {

// Runs work(part) for every part below `parts`, each on a thread of its own
// but the first, which runs on this one; a thread that cannot be had leaves
// its part to this one. All are done on return. `work` must not throw.
template <class Work>
void in_parallel(unsigned parts, const Work& work) {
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

}  // namespace tervik::solver
