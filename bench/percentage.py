"""Times Tervik_Percentage against a pure-Python model of the same function,
on the same seeds in one process, and against the floor: the cost of
drawing the same number of MT19937 words with std::mt19937 in C++
(compiled here with -O3 -march=native by the C++ compiler on PATH, or $CXX).

Run with the project's interpreter:  .venv/bin/python bench/percentage.py
"""

import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "host"))  # the stand-in host modules
sys.path.insert(0, str(HERE.parent / "tests"))

import Tervik  # noqa: E402
import pymodel  # noqa: E402

CASES = [(1, 100, 50, 50), (0.5, 50, 10, 25), (1, 1000, 100, 900), (2.5, 200.0, 75.5, 100.25)]
SEEDS = [1, 2, 3]
BLOCK = 624  # words per MT19937 twist


def best_time(call, seed, repeats):
    best = float("inf")
    for _ in range(repeats):
        random.seed(seed)
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
    return best, result


def words_drawn(seed, end):
    """Words the generator moved on from random.seed(seed) to the state `end`."""
    random.seed(seed)
    index = end[1][-1]
    twists = 0
    while random.getstate()[1][:BLOCK] != end[1][:BLOCK]:
        random.getrandbits(32 * BLOCK)  # exactly one block
        twists += 1
    return max(twists - 1, 0) * BLOCK + (index if twists else 0)


def floor_program(tmp):
    compiler = os.environ.get("CXX") or next(
        (c for c in ("c++", "g++", "clang++") if shutil.which(c)), None)
    if compiler is None:
        return None
    program = pathlib.Path(tmp) / "floor"
    subprocess.run([compiler, "-std=c++20", "-O3", "-march=native", str(HERE / "floor.cpp"),
                    "-o", str(program)], check=True)
    return program


def floor_ns_per_word(program, words):
    if program is None:
        return None
    out = subprocess.run([str(program), str(words), "50"], check=True, capture_output=True,
                         text=True).stdout
    return float(out.split()[0])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        table(floor_program(tmp))


def table(floor):
    print(f"{'case':<26} {'seed':>4} {'result':>6} {'words':>9} {'native ms':>9} "
          f"{'python ms':>9} {'ratio':>6} {'ns/word':>7} {'floor':>5} {'x floor':>7}")
    for args in CASES:
        for seed in SEEDS:
            native, result = best_time(lambda: Tervik.Tervik_Percentage(*args, "bench", True),
                                       seed, 20)
            native_state = random.getstate()
            python, expected = best_time(lambda: pymodel.percentage(*args), seed, 1)
            assert result == expected, (args, seed, result, expected)
            assert random.getstate() == native_state, (args, seed)
            words = words_drawn(seed, native_state)
            floor_ns = floor_ns_per_word(floor, words)
            per_word = native * 1e9 / words
            print(f"{str(args):<26} {seed:>4} {result:>6} {words:>9} {native * 1e3:>9.3f} "
                  f"{python * 1e3:>9.1f} {python / native:>6.0f} {per_word:>7.2f} "
                  + (f"{floor_ns:>5.2f} {per_word / floor_ns:>7.2f}" if floor_ns
                     else "    -       -"))


if __name__ == "__main__":
    main()
