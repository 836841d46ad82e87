// The spin stream hands the generator back exactly as far as the spins read
// have taken it: runs played on it, paused at block ends and resumed from
// the state handed back, or begun word by word, end as the interpreter's
// runs end and leave the same state behind.
#include <array>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "exact_run.hpp"
#include "run_model.hpp"
#include "spins.hpp"

namespace {

namespace exact = tervik::exact;
namespace mt = tervik::mt;
namespace spins = tervik::spins;

bool same(const mt::State& a, const mt::State& b) {
    return a.words == b.words && a.index == b.index;
}

// The seeded generator after `skip` words.
mt::State after(std::int64_t skip) {
    mt::State s = model::seeded(7u);
    for (std::int64_t i = 0; i < skip; ++i) model::next(s);
    return s;
}

constexpr std::int64_t kSkips[] = {0, 1, 63, 64, 65, 600, 623, 624, 625};

struct Case {
    exact::Amount base_unit, initial_balance, goal, max_loss;
    model::Args args() const {
        return {base_unit.value(), initial_balance.value(), goal.value(), max_loss.value()};
    }
};

const Case kCases[] = {
    {exact::Amount::integer(1), exact::Amount::integer(100), exact::Amount::integer(50),
     exact::Amount::integer(50)},
    {exact::Amount::floating(0.5), exact::Amount::floating(50.0), exact::Amount::integer(10),
     exact::Amount::integer(25)},
    {exact::Amount::floating(2.5), exact::Amount::floating(200.0), exact::Amount::floating(75.5),
     exact::Amount::floating(100.25)},
};

// A stream that read nothing hands back the state it was made from.
void unread_stream_hands_back_its_state() {
    mt::State s = after(700);
    for (int index = 0; index <= mt::kWords; ++index) {
        s.index = index;
        check::that(same(spins::Stream(s.words.data(), s.index).state(), s),
                    "index " + std::to_string(index));
    }
}

// Every way of making a block's masks gives what the words say, one word
// at a time: the next block's words, and a bit for each try that is
// accepted and each that wins.
void blocks_give_the_masks_of_their_words() {
    using Masks = std::array<std::uint64_t, spins::kChunks>;
    mt::State s = model::seeded(11u);
    for (int block = 0; block < 200; ++block) {
        const std::string what = "block " + std::to_string(block);
        auto words = s.words;
        mt::twist(words.data());
        Masks accepted{}, won{};
        for (int j = 0; j < mt::kWords; ++j) {
            const unsigned top = mt::temper(words[j]) >> 26;
            accepted[j / spins::kChunk] |= std::uint64_t{top < 37} << j % spins::kChunk;
            won[j / spins::kChunk] |= std::uint64_t{spins::wins(top)} << j % spins::kChunk;
        }
        Masks a{}, w{};
        spins::detail::classify(words.data(), a.data(), w.data());
        check::that(a == accepted && w == won, what + ": classified");
        auto next = s.words;
        spins::detail::next_block(next.data(), a.data(), w.data());
        check::that(next == words && a == accepted && w == won, what + ": next block");
#ifdef TERVIK_AVX2
        if (spins::detail::wide()) {
            next = s.words;
            spins::detail::next_block_wide(next.data(), a.data(), w.data());
            check::that(next == words && a == accepted && w == won, what + ": wide");
        }
#endif
        s.words = words;
    }
}

// How the runs read the generator.
enum class Way {
    stream,  // one stream for all the runs
    paused,  // a new stream from the handed-back state after every block
    first,   // each run's first spins word by word, then a stream
};

// Plays runs one after another as the percentage does, and compares each
// end and the generator after it with the interpreter's.
void runs_match(const Case& c, std::int64_t skip, Way way) {
    const std::string what = "case " + std::to_string(c.base_unit.value()) + " skip " +
                             std::to_string(skip) + " way " + std::to_string(static_cast<int>(way));
    exact::Plan plan;
    if (!check::that(exact::plan(plan, c.base_unit, c.initial_balance, c.goal, c.max_loss),
                     what + ": has a plan"))
        return;
    mt::State reference = after(skip);
    mt::State handed = reference;
    spins::Stream stream(handed.words.data(), handed.index);
    int pauses = 0;
    for (int r = 0; r < 60; ++r) {
        const model::Result expected = model::play(c.args(), reference);
        exact::Run run = exact::start(plan);
        exact::End end = exact::end_at_start(plan).value_or(exact::End::paused);
        if (way == Way::first && end == exact::End::paused) {
            end = exact::play_first(plan, handed.words.data(), handed.index, run, 8);
            stream = spins::Stream(handed.words.data(), handed.index);
        }
        while (end == exact::End::paused) {
            int refills = way == Way::paused ? 1 : 1000;
            end = exact::play(plan, stream, run, refills);
            if (end != exact::End::paused) break;
            ++pauses;
            handed = stream.state();
            // paused before the spin that needs a new block: no word left in
            // this one is a spin
            mt::State rest = handed;
            bool none = true;
            while (rest.index < mt::kWords) none &= (model::next(rest) >> 26) >= 37;
            check::that(none, what + ": paused with spins left in the block");
            stream = spins::Stream(handed.words.data(), handed.index);
        }
        handed = stream.state();
        const auto units = static_cast<double>(run.balance);
        const double balance = plan.hundredths ? units / 100 : units;
        check::that((end == exact::End::yes) == expected.reached && balance == expected.balance,
                    what + ": run " + std::to_string(r));
        if (!check::that(same(handed, reference), what + ": state after run " + std::to_string(r)))
            return;
    }
    check::that(way != Way::paused || pauses > 10, what + ": the runs paused");
}

}  // namespace

int main() {
    unread_stream_hands_back_its_state();
    blocks_give_the_masks_of_their_words();
    for (const Case& c : kCases)
        for (std::int64_t skip : kSkips)
            for (Way way : {Way::stream, Way::paused, Way::first}) runs_match(c, skip, way);
    return check::result("spins");
}
