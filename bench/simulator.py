"""Times single Tervik_Simulator calls against the pure-Python model of
tests/pymodel.py, side by side in one process: the same calls from the same
seed, so both play the same runs, and the answers and the generator state
they leave must agree. Short runs show the fixed cost of a call, long ones
the cost per spin.

Run with the project's interpreter:  .venv/bin/python bench/simulator.py
"""

import pathlib
import random
import sys
import time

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


def main():
    print(f"{'arguments':<20} {'runs':<24} {'native us':>9} {'python us':>9} {'faster by':>9}")
    for args, runs, calls in CASES:
        native, answers, state = per_call(Tervik.Tervik_Simulator, args, calls)
        python, expected, expected_state = per_call(pymodel.simulator, args, calls)
        assert answers == expected, args
        assert state == expected_state, args
        print(f"{str(args):<20} {runs:<24} {native * 1e6:>9.2f} {python * 1e6:>9.2f} "
              f"{python / native:>9.1f}")


if __name__ == "__main__":
    main()
