"""Times single Tervik_Simulator calls against the pure-Python model of
tests/pymodel.py, side by side in one process: the same calls from the same
seed, so both play the same runs, and the answers and the generator state
they leave must agree. Short runs show the fixed cost of a call, long ones
the cost per spin.

The second table takes the generic path: number types other than int and
float, amounts beyond the exact range, a random, round or range rebound.
Each change is made in both namespaces (Tervik's and the model's), and the
percentage is timed the same way.

Run with the project's interpreter:  .venv/bin/python bench/simulator.py
"""

import builtins
import pathlib
import random
import sys
import time
import types
from decimal import Decimal

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "host"))  # the stand-in host modules
sys.path.insert(0, str(HERE.parent / "tests"))

import Tervik  # noqa: E402
import pymodel  # noqa: E402

# (arguments, what the runs are like, calls per timing)
CASES = [
    ((1, 100, 0, 50), "no spin: at the goal", 20000),
    ((200, 100, 50, 50), "no spin: stake too big", 20000),
    ((1, 100, 1, 1), "always one spin", 20000),
    ((5, 100, 5, 5), "always one spin", 20000),
    ((1, 100, 3, 3), "about 9 spins", 10000),
    ((1, 100, 10, 10), "about 60 spins", 2000),
    ((0.5, 50, 10, 25), "about 360 spins", 500),
    ((1, 100, 50, 50), "about 680 spins", 500),
]
SEED = 7
REPEATS = 7


def per_call(function, args, calls):
    """Best time of one call, averaged over `calls` calls from SEED, with
    the answers and the generator state at the end."""
    best = float("inf")
    for _ in range(REPEATS):
        random.seed(SEED)
        start = time.perf_counter()
        answers = [function(*args) for _ in range(calls)]
        best = min(best, (time.perf_counter() - start) / calls)
    return best, answers, random.getstate()


# The generic path: (setting, how it changes the arguments, the names it
# rebinds in the namespace and the generators it draws from). The model
# draws from `rng`, the random Tervik's namespace holds.
ROUND, RANGE = builtins.round, builtins.range


class Money(float):
    """A float subclass, with nothing overridden."""


class Wheel(random.Random):
    """A subclass of Random that adds a method and overrides none it draws by."""

    def spin(self):
        return self.randint(0, 36)


def another_generator():
    generator = random.Random()
    return {"random": types.SimpleNamespace(randint=generator.randint)}, [generator]


def a_wheel():
    wheel = Wheel()
    return {"random": wheel}, [wheel]


def a_def():
    generator = random.Random()

    def randint(a, b):
        return generator.randint(a, b)
    return {"random": types.SimpleNamespace(randint=randint)}, [generator]


def rebound(**names):
    return lambda: (names, [])


def own_round(x, n):
    return ROUND(x, n)


def own_range(*args):
    return RANGE(*args)


SETTINGS = [
    ("a float subclass", lambda a: tuple(map(Money, a)), rebound()),
    ("Decimal", lambda a: tuple(Decimal(str(x)) for x in a), rebound()),
    ("bool base unit", lambda a: (a[0] == 1, *a[1:]), rebound()),
    ("balance 2**40 more", lambda a: (a[0], a[1] + 2**40, *a[2:]), rebound()),
    ("randint of a Random", tuple, another_generator),
    ("random a Random subclass", tuple, a_wheel),
    ("randint a def", tuple, a_def),
    ("round a def", tuple, rebound(round=own_round)),
    ("range a def", tuple, rebound(range=own_range)),
]
GENERIC_CASES = [((1, 100, 1, 1), 10000), ((1, 100, 10, 10), 1000), ((1, 100, 50, 50), 100)]
PERCENTAGE_CASES = [(1, 100, 1, 1), (1, 100, 10, 10)]
PERCENTAGE_REPEATS = 5


def in_both(names, body):
    """Runs body(rng) with names bound in Tervik's namespace and the model's."""
    saved = {ns: {n: vars(ns)[n] for n in names if n in vars(ns)} for ns in (Tervik, pymodel)}
    for ns in (Tervik, pymodel):
        for name, value in names.items():
            setattr(ns, name, value)
    try:
        return body(names.get("random", random))
    finally:
        for ns, kept in saved.items():
            for name in names:
                delattr(ns, name)
            for name, value in kept.items():
                setattr(ns, name, value)


def timed(call, calls, generators, repeats):
    best = float("inf")
    for _ in range(repeats):
        for g in [random, *generators]:
            g.seed(SEED)
        start = time.perf_counter()
        answers = [call() for _ in range(calls)]
        best = min(best, (time.perf_counter() - start) / calls)
    return best, answers, [g.getstate() for g in [random, *generators]]


def side_by_side(tervik_call, model_call, calls, generators, repeats):
    native, answers, states = timed(tervik_call, calls, generators, repeats)
    python, expected, expected_states = timed(model_call, calls, generators, repeats)
    assert (answers, states) == (expected, expected_states)
    return native, python


def generic():
    print(f"\n{'generic path':<26} {'arguments':<18} {'Tervik us':>10} {'python us':>10} "
          f"{'faster by':>9}")
    for setting, change, make in SETTINGS:
        names, generators = make()
        for base, calls in GENERIC_CASES:
            args = change(base)
            native, python = in_both(names, lambda rng: side_by_side(
                lambda: Tervik.Tervik_Simulator(*args),
                lambda: pymodel.simulator(*args, rng), calls, generators, REPEATS))
            print(f"{setting:<26} {str(base):<18} {native * 1e6:>10.2f} {python * 1e6:>10.2f} "
                  f"{python / native:>9.2f}")
        for base in PERCENTAGE_CASES:
            args = change(base)
            native, python = in_both(names, lambda rng: side_by_side(
                lambda: Tervik.Tervik_Percentage(*args, "bench", True),
                lambda: pymodel.percentage(*args, rng), 1, generators, PERCENTAGE_REPEATS))
            print(f"{setting:<26} {'percentage ' + str(base):<18} {native * 1e6:>10.0f} "
                  f"{python * 1e6:>10.0f} {python / native:>9.2f}")


def main():
    print(f"{'arguments':<20} {'runs':<24} {'native us':>9} {'python us':>9} {'faster by':>9}")
    for args, runs, calls in CASES:
        native, answers, state = per_call(Tervik.Tervik_Simulator, args, calls)
        python, expected, expected_state = per_call(pymodel.simulator, args, calls)
        assert answers == expected, args
        assert state == expected_state, args
        print(f"{str(args):<20} {runs:<24} {native * 1e6:>9.2f} {python * 1e6:>9.2f} "
              f"{python / native:>9.1f}")
    generic()


if __name__ == "__main__":
    main()
