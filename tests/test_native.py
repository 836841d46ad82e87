"""The native simulation against the generic one: the same answers and the
generator left in the same state, and the generic way whenever anything the
generic run would use has been rebound or patched."""

import _random
import builtins
import operator
import pathlib
import random
import signal
import subprocess
import sys
import textwrap
import types

import pytest
from hypothesis import given, settings, strategies as st

import Tervik
import Velbrin
import pymodel
from conftest import run_python

# Both paths run on real draws from the default generator; the stand-in
# module is not the random module, so it sends every run the generic way.
GENERIC = types.SimpleNamespace(randint=random.randint)

TIES = [0.125, 0.375, 2.675, 1.005, 0.005, 0.015, 1.115, 0.285]


def hundredths(lo, hi):
    return st.integers(lo * 100, hi * 100).map(lambda c: c / 100)


def amounts(lo, hi):
    return st.one_of(st.integers(lo, hi), hundredths(lo, hi),
                     st.floats(lo, hi, allow_nan=False, allow_infinity=False))


base_units = st.one_of(st.integers(1, 5), hundredths(1, 5), st.floats(0.3, 5),
                       st.sampled_from(TIES + [0.01, 0.5, 2.5]))
arguments = st.tuples(base_units, amounts(-50, 300), amounts(-3, 30), amounts(-3, 30))


def generator_at(seed, skip):
    """Seeds the default generator and moves it `skip` words on, so runs start
    anywhere in a block, also exactly at its end."""
    random.seed(seed)
    for _ in range(skip):
        random.getrandbits(32)


def run_both(call, seed, skip):
    generator_at(seed, skip)
    native = call()
    native_state = random.getstate()
    with pytest.MonkeyPatch.context() as m:
        m.setattr(Tervik, "random", GENERIC)
        generator_at(seed, skip)
        generic = call()
    assert native == generic
    assert random.getstate() == native_state
    return native


# Runs of each length the native path plays its own way: none, one spin, a
# few spins read word by word, and runs that go on in whole blocks.
LENGTHS = {
    "no spin, at the goal": (1, 100, 0, 50),
    "no spin, stake too big": (200, 100.0, 50, 50),
    "one spin": (1, 100, 1, 1),
    "one spin, floats": (0.5, 20.0, 0.5, 0.5),
    "a few spins": (1, 100, 3, 3),
    "tens of spins": (1, 100, 10, 10),
    "hundreds of spins": (0.5, 50, 10, 25),
}


@pytest.mark.parametrize("args", LENGTHS.values(), ids=LENGTHS)
@pytest.mark.parametrize("skip", [0, 1, 623, 1000])
def test_calls_leave_the_generator_as_the_interpreter_does(args, skip):
    def calls(simulator):
        generator_at(5, skip)
        seen = []
        for _ in range(20):
            seen.append(simulator(*args))
            seen.append(random.random())  # the interpreter's own draws in between
        return seen, random.getstate()
    assert calls(Tervik.Tervik_Simulator) == calls(pymodel.simulator)


def test_the_getstate_route_leaves_the_generator_as_the_interpreter_does():
    # When the generator type makes no instance to check its layout on at
    # load, the state goes through getstate and setstate instead.
    tests = pathlib.Path(__file__).resolve().parent
    code = textwrap.dedent(f"""
        import random, sys, _random
        sys.path[:0] = [{str(tests / "host")!r}, {str(tests)!r}]
        _random.Random.__new__ = lambda cls, *args: object()
        import Tervik, pymodel
        for args in {list(LENGTHS.values())!r} + [(1, 100, 50, 50)]:
            for simulator in (Tervik.Tervik_Simulator, pymodel.simulator):
                random.seed(3)
                print(args, [simulator(*args) for _ in range(20)], random.getstate())
        for percentage in (lambda: Tervik.Tervik_Percentage(1, 30, 10, 15, "u", True),
                           lambda: pymodel.percentage(1, 30, 10, 15)):
            random.seed(3)
            print(percentage(), random.getstate())
    """)
    lines = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    assert len(lines) == 2 * len(LENGTHS) + 4
    assert lines[0::2] == lines[1::2]


@settings(max_examples=150, deadline=None)
@given(args=arguments, seed=st.integers(0, 2**32), skip=st.integers(0, 1300))
def test_simulator_native_equals_generic(args, seed, skip):
    run_both(lambda: [Tervik.Tervik_Simulator(*args) for _ in range(3)], seed, skip)


@settings(max_examples=15, deadline=None)
@given(args=st.tuples(st.sampled_from([1, 2, 0.5, 1.25, 2.675]), amounts(0, 100), amounts(0, 8),
                      amounts(0, 8)),
       seed=st.integers(0, 2**32), skip=st.integers(0, 700))
def test_percentage_native_equals_generic(args, seed, skip):
    run_both(lambda: Tervik.Tervik_Percentage(*args, "user", True), seed, skip)


@pytest.mark.parametrize("args", [
    (1, 100, 50, 50), (0.5, 50, 10, 25), (2.5, 200.0, 75.5, 100.25),
    (0.125, 10, 2.675, 1.005),            # stakes that round on a tie
    (3, 100.0, 20, 30), (0.3, 100, 20, 30),  # int and float mixed both ways
    (1981000.5, 0.0, 8e9, 8e9),              # stakes near the end of the exact range
    (2**40, 2**40, 1, 1), (True, 10, 3, 3), (1, 10**20, 3, 3), (1.0, float("inf"), 1, 1),
])
def test_edge_arguments_give_what_the_generic_run_gives(args):
    for seed in range(5):
        run_both(lambda: Tervik.Tervik_Simulator(*args), seed, seed * 131)


def test_percentage_across_a_look_at_signals_matches_the_generic_run():
    # about 1.4 million words: the native runs stop once to look at signals
    run_both(lambda: Tervik.Tervik_Percentage(1, 100, 70, 50, "user", True), 1, 0)


def test_search_plays_the_same_percentages(monkeypatch):
    monkeypatch.setattr(Velbrin, "base_units", [1, 2.5, 40, 3])
    call = lambda: Tervik.Tervik_Optimal_Base_Unit("c", "t", "EUR", 30, 6, 10, "u")  # noqa: E731
    run_both(call, 11, 0)


class Counted:
    def __init__(self):
        self.calls = 0

    def __call__(self, f):
        def counting(*args, **kwargs):
            self.calls += 1
            return f(*args, **kwargs)
        return counting


class CountingRandom(random.Random):
    calls = 0

    def getrandbits(self, k):
        CountingRandom.calls += 1
        return super().getrandbits(k)


def patch_code(m, counted):
    """Gives randrange a body of the same meaning that counts its calls through
    a name in the random module, where the function's globals live."""
    def randrange(self, start, stop=None, step=1):
        _counted()  # noqa: F821
        return start + self._randbelow(stop - start)
    m.setattr(random, "_counted", counted(lambda: None), raising=False)
    m.setattr(random.Random.randrange, "__code__", randrange.__code__)


# Each way a caller can change what randint(0, 36), round or range does.
PATCHES = {
    "Tervik.random": lambda m, c: m.setattr(
        Tervik, "random", types.SimpleNamespace(randint=c(random.randint))),
    "random.randint": lambda m, c: m.setattr(random, "randint", c(random.randint)),
    "randint of another generator": lambda m, c: m.setattr(
        random, "randint", types.MethodType(c(random.Random.randint), random.Random(5))),
    "Random.randrange": lambda m, c: m.setattr(random.Random, "randrange",
                                               c(random.Random.randrange)),
    "Random._randbelow": lambda m, c: m.setattr(random.Random, "_randbelow",
                                                c(random.Random._randbelow)),
    "_random.Random.getrandbits": lambda m, c: m.setattr(
        _random.Random, "getrandbits", c(_random.Random.getrandbits)),
    "instance getrandbits": lambda m, c: m.setattr(random._inst, "getrandbits",
                                                   c(random._inst.getrandbits)),
    "instance _randbelow": lambda m, c: m.setattr(random._inst, "_randbelow",
                                                  c(random._inst._randbelow)),
    "Random.__getattribute__": lambda m, c: m.setattr(random.Random, "__getattribute__",
                                                      c(object.__getattribute__)),
    "randrange's code": lambda m, c: patch_code(m, c),
    "random._index": lambda m, c: m.setattr(random, "_index", c(operator.index)),
    "Tervik.round": lambda m, c: m.setattr(Tervik, "round", c(round), raising=False),
    "builtins.round": lambda m, c: m.setattr(builtins, "round", c(round)),
    "Tervik.range": lambda m, c: m.setattr(Tervik, "range", c(range), raising=False),
}


@pytest.mark.parametrize("patch", PATCHES)
@pytest.mark.parametrize("call", [
    lambda: Tervik.Tervik_Simulator(1, 10, 3, 3),
    lambda: Tervik.Tervik_Percentage(0.5, 10.0, 3, 3, "user", True),
], ids=["simulator", "percentage"])
def test_any_patch_takes_the_generic_way(monkeypatch, patch, call):
    counted = Counted()
    random.seed(2)
    with monkeypatch.context() as m:
        PATCHES[patch](m, counted)
        call()
    assert counted.calls > 0


class CountedModule(types.ModuleType):
    """A module class whose randint wins over the module's dict entry."""
    counted = None

    @property
    def randint(self):
        return CountedModule.counted(RANDINT)


RANDINT = random.randint


def counting_subclass(m, counted):
    class Counting(random.Random):
        def getrandbits(self, k):
            return counted(super().getrandbits)(k)
    m.setattr(random._inst, "__class__", Counting)


def counting_module(m, counted):
    CountedModule.counted = counted
    m.setattr(random, "__class__", CountedModule)


def counting_code(m, counted):
    """Gives randrange a body of the same meaning that counts its calls
    through a default of its own: no dict changes."""
    def randrange(self, start, stop=None, step=1, _counted=counted(lambda: None)):
        _counted()
        return start + self._randbelow(stop - start)
    m.setattr(random.Random.randrange, "__code__", randrange.__code__)
    m.setattr(random.Random.randrange, "__defaults__", randrange.__defaults__)


# Changes that no dict holds: the generator's own dict replaced, the
# generator's class or the random module's class changed, a function's code.
UNWATCHED = {
    "randrange's code and defaults": counting_code,
    "instance __dict__ replaced": lambda m, c: m.setattr(
        random._inst, "__dict__",
        {**vars(random._inst), "getrandbits": c(random._inst.getrandbits)}),
    "the generator's class": counting_subclass,
    "the random module's class": counting_module,
}


@pytest.mark.parametrize("patch", {**PATCHES, **UNWATCHED})
def test_a_patch_after_native_calls_takes_the_generic_way(monkeypatch, patch):
    # what the native calls found is kept; a change must still be seen
    calls = [lambda: Tervik.Tervik_Simulator(1, 10, 3, 3),
             lambda: Tervik.Tervik_Percentage(0.5, 10.0, 3, 3, "user", True)]
    for call in calls + calls:
        counted = Counted()
        random.seed(2)
        call()
        with monkeypatch.context() as m:
            {**PATCHES, **UNWATCHED}[patch](m, counted)
            call()
        assert counted.calls > 0


def test_a_generator_of_a_subclass_takes_the_generic_way(monkeypatch):
    CountingRandom.calls = 0
    monkeypatch.setattr(random._inst, "__class__", CountingRandom)
    Tervik.Tervik_Simulator(1, 10, 3, 3)
    assert CountingRandom.calls > 0


@pytest.mark.parametrize("kind", [
    type("Int", (int,), {"__round__": None}), type("Float", (float,), {"__round__": None}),
])
def test_number_subclasses_take_the_generic_way(kind):
    counted = Counted()
    kind.__round__ = counted(lambda self, n: round(float(self), n))
    Tervik.Tervik_Simulator(kind(1), 10, 3, 3)
    assert counted.calls > 0


@pytest.mark.parametrize("generator_class", [
    "class Random: pass", "Random = object", "Random = int", "class Random(int): pass",
])
def test_a_random_module_unlike_the_standard_one_only_turns_the_native_path_off(
        generator_class):
    result = run_python(f"""
        import sys, types
        import Velbrin  # draws from the real module's generator class
        fake = types.ModuleType("random")
        exec({generator_class!r}, vars(fake))
        fake.draws = 0
        def randint(a, b):
            fake.draws += 1
            return 1
        fake.randint = randint
        sys.modules["random"] = fake
        import Tervik
        print(Tervik.Tervik_Simulator(1, 100, 3, 10), fake.draws)
    """)
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "yes 3\n")


def test_percentage_calls_a_rebound_simulator(monkeypatch):
    counted = Counted()
    monkeypatch.setattr(Tervik, "Tervik_Simulator", counted(Tervik.Tervik_Simulator))
    Tervik.Tervik_Percentage(1, 10, 3, 3, "user", True)
    assert counted.calls == 1000


LONG_RUN = (0.01, 10**6, 10**6, 10**6)  # runs that would take hours


@pytest.fixture
def alarm():
    """Delivers SIGVTALRM to a handler while the engine holds the interpreter:
    after 20 ms of the process's own time, which only the engine spends by
    then, and leaving the real-time alarm to the suite's time limit."""
    if not hasattr(signal, "setitimer"):
        pytest.skip("needs setitimer")

    def arm(handler):
        signal.signal(signal.SIGVTALRM, handler)
        signal.setitimer(signal.ITIMER_VIRTUAL, 0.02)
    previous = signal.getsignal(signal.SIGVTALRM)
    yield arm
    signal.setitimer(signal.ITIMER_VIRTUAL, 0)
    signal.signal(signal.SIGVTALRM, previous)


@pytest.mark.parametrize("call", [
    lambda: Tervik.Tervik_Simulator(*LONG_RUN),
    lambda: Tervik.Tervik_Percentage(*LONG_RUN, "user", True),
], ids=["simulator", "percentage"])
def test_interrupt_leaves_the_generator_written_back(alarm, call):
    seen = []

    def interrupt(signum, frame):
        seen.append(random.getstate())
        raise KeyboardInterrupt
    random.seed(9)
    start = random.getstate()
    alarm(interrupt)
    with pytest.raises(KeyboardInterrupt):
        call()
    assert random.getstate() == seen[0] != start


class Stop(Exception):
    pass


def test_a_handler_sees_the_generator_and_its_changes_take_effect(alarm, monkeypatch):
    seen = []

    def stopped(a, b):
        raise Stop

    def rebind(signum, frame):
        random.random()  # the handler draws too
        seen.append(random.getstate())
        monkeypatch.setattr(Tervik, "random", types.SimpleNamespace(randint=stopped))
    random.seed(9)
    alarm(rebind)
    with pytest.raises(Stop):
        Tervik.Tervik_Simulator(*LONG_RUN)
    assert random.getstate() == seen[0]
