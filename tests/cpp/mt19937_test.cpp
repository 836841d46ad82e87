// The core's MT19937 against the standard library's: the same words from
// the same seeded state, through many twists.
#include <cstdint>
#include <random>
#include <string>

#include "check.hpp"
#include "mt19937.hpp"
#include "run_model.hpp"

namespace {

namespace mt = tervik::mt;

using model::seeded;

void same_words() {
    for (std::uint32_t seed : {5489u, 0u, 1u, 0xffffffffu, 20261223u}) {
        mt::State s = seeded(seed);
        std::mt19937 reference(seed);
        int differ = 0;
        for (int i = 0; i < 50 * mt::kWords + 7; ++i) differ += model::next(s) != reference();
        check::that(differ == 0, "seed " + std::to_string(seed) + ": " + std::to_string(differ) +
                                     " words differ");
    }
    // The standard's own check: the 10000th word of the default seed.
    mt::State s = seeded(5489u);
    std::uint32_t word = 0;
    for (int i = 0; i < 10000; ++i) word = model::next(s);
    check::that(word == 4123659995u, "10000th word of the default seed");
}

// A word is consumed only when read: the block is twisted on the first
// read past its end, not when its last word is read.
void twists_on_demand() {
    mt::State s = seeded(42u);
    std::mt19937 reference(42u);
    for (int i = 0; i < mt::kWords; ++i) {
        model::next(s);
        reference();
    }
    check::that(s.index == mt::kWords, "all words read, none beyond");
    check::that(model::next(s) == reference() && s.index == 1, "the next read twists");
}

}  // namespace

int main() {
    same_words();
    twists_on_demand();
    return check::result("mt19937");
}
