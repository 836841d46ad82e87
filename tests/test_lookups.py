"""A run finds every name when it uses it: a rebinding during a run, from a
randint stand-in or a number's dunder, takes effect at the very spin where
it takes effect in the Python model, and a rebinding back lets the run go
on from where the generator is."""

import builtins
import random

import pytest

import Tervik
import pymodel
from conftest import HOST, run_python

ROUND, RANGE = builtins.round, builtins.range
RANDINT = random.randint  # bound to the default generator


def recording(log, tag, function):
    def stand_in(*args):
        log.append((tag, *args))
        return function(*args)
    return stand_in


def randint_hands_back(m, ns, log, other):
    calls = []

    def randint(a, b):
        calls.append(a)
        if len(calls) == 3:
            log.append("rebound")
            m.setattr(random, "randint", RANDINT)
        return RANDINT(a, b)
    m.setattr(random, "randint", randint)
    m.setattr(ns, "round", recording(log, "round", ROUND), raising=False)
    return 1, 100, 20, 20


def stake_moves_randint_to_another_generator_and_back(m, ns, log, other):
    class Unit(float):
        calls = 0

        def __rmul__(self, factor):
            log.append(("stake", factor))
            Unit.calls += 1
            if Unit.calls == 4:
                log.append("rebound")
                m.setattr(random, "randint", other.randint)
            elif Unit.calls == 10:
                log.append("rebound")
                m.setattr(random, "randint", RANDINT)
            return factor * float(self)
    return Unit(1), 100, 15, 15


def goal_rebinds_round_in_the_namespace_then_in_the_builtins(m, ns, log, other):
    class Goal(float):
        calls = 0

        def __radd__(self, balance):  # initial_balance + goal
            log.append(("goal", balance))
            Goal.calls += 1
            if Goal.calls == 3:
                log.append("rebound")
                m.setattr(ns, "round", recording(log, "namespace round", ROUND), raising=False)
            elif Goal.calls == 6:
                log.append("rebound")
                m.delattr(ns, "round")
                m.setattr(builtins, "round", recording(log, "builtins round", ROUND))
            elif Goal.calls == 9:
                log.append("rebound")
                m.setattr(builtins, "round", ROUND)
            return balance + float(self)
    return 1, 100, Goal(12), 12


def rounding_rebinds_range_and_back(m, ns, log, other):
    class Stake(float):
        calls = 0

        def __round__(self, n):
            log.append(("stake", float(self), n))
            Stake.calls += 1
            if Stake.calls == 3:
                log.append("rebound")
                m.setattr(ns, "range", recording(log, "range", RANGE), raising=False)
            elif Stake.calls == 8:
                log.append("rebound")
                m.setattr(ns, "range", RANGE)  # the built-in, found in the namespace
            return ROUND(float(self), n)

    class Unit(float):
        def __rmul__(self, factor):
            return Stake(factor * float(self))
    return Unit(0.5), 50, 10, 10


# scenario: how many rebindings it makes in a run long enough
SCENARIOS = {f.__name__: (f, rebindings) for f, rebindings in [
    (randint_hands_back, 1),
    (stake_moves_randint_to_another_generator_and_back, 2),
    (goal_rebinds_round_in_the_namespace_then_in_the_builtins, 3),
    (rounding_rebinds_range_and_back, 2),
]}


class Plain(random.Random):
    """Adds to Random and overrides nothing it draws by."""

    def spin(self):
        return self.randint(0, 36)


class Counting(random.Random):
    """Draws through getrandbits of its own, which records its calls."""

    def __init__(self, seed):
        self.calls = []
        super().__init__(seed)

    def getrandbits(self, k):
        self.calls.append(k)
        return super().getrandbits(k)


def play(function, namespace, scenario, seed, generator=random.Random):
    log = []
    random.seed(seed)
    other = generator(seed + 100)
    with pytest.MonkeyPatch.context() as m:
        answer = function(*scenario(m, namespace, log, other))
    return answer, log, random.getstate(), other.getstate(), getattr(other, "calls", None)


@pytest.mark.parametrize("scenario, rebindings", SCENARIOS.values(), ids=SCENARIOS)
def test_a_rebinding_during_a_run_takes_effect_where_the_interpreter_would(scenario, rebindings):
    played_on = 0  # runs that went on after every rebinding
    for seed in range(8):
        expected = play(pymodel.simulator, pymodel, scenario, seed)
        assert play(Tervik.Tervik_Simulator, Tervik, scenario, seed) == expected
        log = expected[1]
        played_on += log.count("rebound") == rebindings and log[-1] != "rebound"
    assert played_on > 0


@pytest.mark.parametrize("generator", [Plain, Counting])
def test_randint_of_a_subclass_moves_its_generator_as_the_interpreter_does(generator):
    scenario = stake_moves_randint_to_another_generator_and_back
    for seed in range(4):
        expected = play(pymodel.simulator, pymodel, scenario, seed, generator)
        assert play(Tervik.Tervik_Simulator, Tervik, scenario, seed, generator) == expected
    assert generator is Plain or expected[-1]


def test_a_simulator_rebound_during_the_percentage_plays_from_the_next_run(monkeypatch):
    def play_percentage(percentage, namespace, name):
        runs, draws = [], []

        def randint(a, b):
            draws.append(a)
            if len(draws) == 40:
                m.setattr(namespace, name, recording(runs, "run", getattr(namespace, name)))
            return RANDINT(a, b)
        random.seed(3)
        with monkeypatch.context() as m:
            m.setattr(random, "randint", randint)
            result = percentage(1, 100, 3, 3)
        return result, len(runs), len(draws), random.getstate()

    expected = play_percentage(pymodel.percentage, pymodel, "simulator")
    assert 0 < expected[1] < 1000
    got = play_percentage(lambda *a: Tervik.Tervik_Percentage(*a, "user", True), Tervik,
                          "Tervik_Simulator")
    assert got == expected


def test_a_caller_with_builtins_of_its_own_gives_the_run_its_round():
    log = []
    own = dict(vars(builtins), round=recording(log, "round", ROUND))
    for caller_builtins, expected in [(own, [("round", 100, 2), ("round", 1, 2)]), (builtins, [])]:
        scope = {"__builtins__": caller_builtins, "Tervik": Tervik}
        exec("answer = Tervik.Tervik_Simulator(1, 100, 0, 10)", scope)
        assert (scope["answer"], log) == ("yes", expected)
        log.clear()


def test_with_no_dict_watcher_free_the_lookups_go_to_the_dicts():
    pytest.importorskip("_testcapi")
    result = run_python("""
        import _testcapi
        taken = 0
        while True:  # an interpreter has a few watcher slots; take them all
            try:
                _testcapi.add_dict_watcher(0)
            except RuntimeError:
                break
            taken += 1
        import Tervik, pymodel
        from test_lookups import SCENARIOS, play
        for scenario, _ in SCENARIOS.values():
            for seed in range(4):
                expected = play(pymodel.simulator, pymodel, scenario, seed)
                assert play(Tervik.Tervik_Simulator, Tervik, scenario, seed) == expected
        print(taken > 0)
    """, path=(str(HOST), str(HOST.parent)))
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "True\n")
