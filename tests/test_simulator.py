"""One simulated run: the progression, the stop rules and the number types."""

import random
from decimal import Decimal
from fractions import Fraction

import pytest

import Tervik
import pymodel
from endless import KEPT, REFUSED, RecordingRound
from scripted import LOSS, WIN, ZERO, Exhausted, ScriptedRandom

# The counter table: counter -> counter after a win
AFTER_WIN = {0: 0, 1: 0, 2: 0, 3: 0, 4: 0, 5: 0, 6: 5, 7: 6, 8: 5, 9: 7, 10: 9, 11: 10,
             12: 9, 13: 11, 14: 13, 15: 14, 16: 13}


@pytest.fixture
def script(monkeypatch):
    def install(draws):
        scripted = ScriptedRandom(draws)
        monkeypatch.setattr(Tervik, "random", scripted)
        return scripted
    return install


class Unit(float):
    """A base unit of 1 that records the factor 3 ** level of every stake."""

    def __new__(cls):
        self = super().__new__(cls, 1.0)
        self.factors = []
        return self

    def __rmul__(self, factor):
        self.factors.append(factor)
        return factor


@pytest.mark.parametrize("draws, goal, answer, spins", [
    ([LOSS] * 6, 50, "no", 6),              # 99 98 97 96 93 90: 93 == 100 - 10 + 3 still spins
    ([LOSS] * 4 + [WIN] * 5, 3, "yes", 9),  # 96 at stake 3, then 99 100 101 102 103
    ([ZERO] * 6, 50, "no", 6),              # zero loses like 19 to 36
    ([WIN, 18, 1], 3, "yes", 3),            # 18 and 1 are the edges of the winning range
    ([19, 36], 50, None, 2),                # 19 and 36 lose
])
def test_worked_runs(script, draws, goal, answer, spins):
    scripted = script(draws)
    if answer is None:
        with pytest.raises(Exhausted):
            Tervik.Tervik_Simulator(1, 100, goal, 10)
        spins += 1  # the draw that found the script empty
    else:
        assert Tervik.Tervik_Simulator(1, 100, goal, 10) == answer
    assert scripted.calls == [(0, 36)] * spins


@pytest.mark.parametrize("counter", sorted(AFTER_WIN))
def test_counter_after_a_win_and_after_losses(script, counter):
    script([LOSS] * counter + [WIN] + [LOSS] * 8)
    unit = Unit()
    with pytest.raises(Exhausted):
        Tervik.Tervik_Simulator(unit, 10**9, 10**9, 10**8)
    level_of = {3**level: level for level in range(10)}
    levels = [level_of[factor] for factor in unit.factors]
    assert levels[:counter] == [(c + 1) // 4 for c in range(counter)]
    after = AFTER_WIN[counter]
    following = levels[counter:]
    assert following[0] == after // 4
    steps_to_next_level = 4 - after % 4
    assert following[steps_to_next_level] == after // 4 + 1
    assert following[steps_to_next_level - 1] == after // 4


def test_stakes_past_64_bits_are_exact_powers_of_3(script):
    # 164 losses climb to level 41; 3 ** 40 is the first power of 3 past 2 ** 63
    script([LOSS] * 164)
    unit = Unit()
    with pytest.raises(Exhausted):
        Tervik.Tervik_Simulator(unit, 10**30, 10**30, 10**29)
    assert unit.factors == [3 ** (counter // 4) for counter in range(1, 165)]


@pytest.mark.parametrize("args, answer", [
    ((1, 100, 0, 10), "yes"),      # goal reached before any spin
    ((1, 100, -5, 10), "yes"),
    ((11, 100, 50, 10), "no"),     # first stake not covered
    ((0.5, 100.25, 0, 1), "yes"),
    ((10, 100, 50, 10), None),     # 100 == 100 - 10 + 10: still spins
])
def test_stops_before_any_spin(script, args, answer):
    scripted = script([])
    if answer is None:
        with pytest.raises(Exhausted):
            Tervik.Tervik_Simulator(*args)
    else:
        assert Tervik.Tervik_Simulator(*args) == answer
        assert scripted.calls == []


@pytest.mark.parametrize("base_unit", [0, -1, 0.0, -0.5, False, Decimal(0)])
def test_a_base_unit_of_zero_or_less_is_refused_before_drawing(script, base_unit):
    scripted = script([])
    with pytest.raises(ValueError, match="^base_unit must be greater than 0$"):
        Tervik.Tervik_Simulator(base_unit, 100, 10, 10)
    assert scripted.calls == []


@pytest.mark.parametrize("base_unit, initial_balance, message", REFUSED)
def test_a_run_that_could_never_end_is_refused_after_the_start_roundings(
        monkeypatch, script, base_unit, initial_balance, message):
    scripted = script([])
    rounds = RecordingRound()
    monkeypatch.setattr(Tervik, "round", rounds, raising=False)
    with pytest.raises(ValueError, match=f"^{message}$"):
        Tervik.Tervik_Simulator(base_unit, initial_balance, 10, 10)
    assert rounds.calls == [(initial_balance, 2), (base_unit, 2)]
    assert scripted.calls == []


@pytest.mark.parametrize("base_unit, initial_balance, message", REFUSED)
def test_the_native_way_refuses_the_same_without_a_draw(base_unit, initial_balance, message):
    state = random.getstate()
    with pytest.raises(ValueError, match=f"^{message}$"):
        Tervik.Tervik_Simulator(base_unit, initial_balance, 10, 10)
    assert random.getstate() == state


@pytest.mark.parametrize("base_unit, initial_balance", KEPT)
def test_settings_next_to_the_refused_ones_play_as_before(monkeypatch, base_unit,
                                                           initial_balance):
    rounds = RecordingRound()
    monkeypatch.setattr(Tervik, "round", rounds, raising=False)
    expected = "yes" if initial_balance == initial_balance else "no"  # nan never reaches it
    assert Tervik.Tervik_Simulator(base_unit, initial_balance, 0, 10) == expected
    assert rounds.calls == [(initial_balance, 2), (base_unit, 2)]


@pytest.mark.parametrize("args", [
    (1, 100, 50, 50), (0.5, 50, 10, 25), (2.5, 200.0, 75.5, 100.25), (0.125, 20, 5, 10),
    (0.07, 3.333, 1.005, 2.675), (3, 40, 1e9, 39),
])
def test_seeded_runs_match_the_python_model(args):
    for seed in range(40):
        random.seed(seed)
        expected = pymodel.simulator(*args)
        state = random.getstate()
        random.seed(seed)
        assert Tervik.Tervik_Simulator(*args) == expected
        assert random.getstate() == state


@pytest.mark.parametrize("kind", [Decimal, Fraction, int])
def test_other_number_types_give_the_same_runs(kind):
    for seed in range(30):
        random.seed(seed)
        expected = Tervik.Tervik_Simulator(1.0, 30.0, 10.0, 12.0)
        random.seed(seed)
        assert Tervik.Tervik_Simulator(kind(1), kind(30), kind(10), kind(12)) == expected


def test_errors_of_the_arithmetic_and_the_generator_pass_unchanged(monkeypatch):
    with pytest.raises(TypeError, match="doesn't define __round__"):
        Tervik.Tervik_Simulator("1", 100, 10, 10)
    with pytest.raises(TypeError):
        Tervik.Tervik_Simulator(Decimal(1), 100.0, 10, 10)  # Decimal - float
    failure = LookupError("wheel jammed")

    class Broken:
        def randint(self, a, b):
            raise failure
    monkeypatch.setattr(Tervik, "random", Broken())
    with pytest.raises(LookupError) as raised:
        Tervik.Tervik_Simulator(1, 100, 10, 10)
    assert raised.value is failure


def test_a_deleted_name_raises_name_error(monkeypatch):
    monkeypatch.delattr(Tervik, "random")
    with pytest.raises(NameError, match="^name 'random' is not defined$"):
        Tervik.Tervik_Simulator(1, 100, 10, 10)


def test_an_interrupt_during_a_run_ends_it(monkeypatch):
    import _thread

    class Interrupting:
        calls = 0

        def randint(self, a, b):
            self.calls += 1
            if self.calls == 3:
                _thread.interrupt_main()
            return LOSS
    monkeypatch.setattr(Tervik, "random", Interrupting())
    with pytest.raises(KeyboardInterrupt):
        Tervik.Tervik_Simulator(1, 10**6, 10, 10**5)
