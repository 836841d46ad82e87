"""best_possible beside an earlier build, to the bit: probability, first stake
and error bound at every setting of the scaling bench's best_possible part
(odds_scaling.py) and at every call of best_possible that the tests make in
their own process, recorded by running them.

    .venv/bin/python bench/best_play_same.py --old DIR [--quick]

DIR holds the earlier Tervik_Odds (`pip install --target DIR` of an earlier
commit). Prints each setting where anything differs, then the counts: the
same probability, first stake and bound, and for the bounds that differ how
many last bits of the larger they take (how far apart, in units in the last
place) and whether the new one is the larger. --quick leaves out the
settings of 100,000 balances; --verbose prints every bound that differs.
"""

import argparse
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile

import odds_scaling

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent

# Runs every setting in one process, on the Tervik_Odds found first on the path.
CHILD = """
import json, sys
if sys.argv[2]:
    sys.path.insert(0, sys.argv[2])
import Tervik_Odds
out = []
for args, kwargs in json.load(open(sys.argv[1])):
    try:
        r = Tervik_Odds.best_possible(*args, **kwargs)
        out.append({"probability": r.probability.hex(), "first": r.first_stake,
                    "bound": r.error_bound.hex()})
    except Exception as e:  # the tests' refusals and wrong arguments too
        out.append({"refused": f"{type(e).__name__}: {e}"})
print(json.dumps(out))
"""

# A pytest plugin that writes down each call of best_possible, as JSON, one a line.
RECORDER = """
import json, os
import Tervik_Odds

_best = Tervik_Odds.best_possible


def _recorded(*args, **kwargs):
    try:
        line = json.dumps([list(args), kwargs])
    except TypeError:
        line = None
    if line is not None:
        with open(os.environ["BEST_PLAY_CALLS"], "a") as f:
            f.write(line + "\\n")
    return _best(*args, **kwargs)


Tervik_Odds.best_possible = _recorded
"""

TESTS = ["tests/test_best_play.py", "tests/test_odds.py", "tests/test_odds_card.py",
         "tests/test_odds_commands.py"]


def tests_calls(folder):
    """The settings the tests pass to best_possible, in the order first made."""
    calls = folder / "calls.jsonl"
    (folder / "best_play_recorder.py").write_text(RECORDER)
    env = dict(os.environ, BEST_PLAY_CALLS=str(calls),
               PYTHONPATH=os.pathsep.join([str(folder), os.environ.get("PYTHONPATH", "")]))
    # The recorder stands in the function's place, which a few tests look at (its
    # signature, what it holds, the frame a Ctrl-C lands in): their outcome is left alone.
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "best_play_recorder",
                    "-k", "not interrupt", *TESTS],
                   cwd=ROOT, env=env, check=False, capture_output=True)
    seen = []
    for line in calls.read_text().splitlines():
        call = json.loads(line)
        if call not in seen:
            seen.append(call)
    return seen


def results(settings, folder, path):
    todo = folder / "settings.json"
    todo.write_text(json.dumps(settings))
    done = subprocess.run([sys.executable, "-c", CHILD, str(todo), path],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def ulps(a, b):
    """How many units in the last place of the larger two positive doubles lie apart."""
    return abs(a - b) / math.ulp(max(a, b))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True, help="a directory holding an earlier Tervik_Odds")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--verbose", action="store_true", help="print every bound that differs")
    a = parser.parse_args()
    sizes = odds_scaling.BEST_SIZES[:-1] if a.quick else odds_scaling.BEST_SIZES
    bench = [[list(args), kwargs] for *_, args, kwargs in odds_scaling.best_settings(sizes)]
    bench += [[list(args), kwargs] for args, kwargs in odds_scaling.BEST_EXTRAS]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        tests = [s for s in tests_calls(folder) if s not in bench]
        settings = bench + tests
        now, old = results(settings, folder, ""), results(settings, folder, a.old)
    counts = {"probability": 0, "first": 0, "bound": 0}
    apart, larger, farthest = [], 0, 0.0
    for (args, kwargs), r, o in zip(settings, now, old):
        if "refused" in r or "refused" in o:
            same = r == o
            for key in counts:
                counts[key] += same
            if not same:
                print(f"  {args} {kwargs}: now {r}, before {o}")
            continue
        for key in counts:
            counts[key] += r[key] == o[key]
        if r["bound"] != o["bound"]:
            new, was = float.fromhex(r["bound"]), float.fromhex(o["bound"])
            apart.append(ulps(new, was))
            farthest = max(farthest, abs(new - was) / was)
            larger += new > was
            if a.verbose:
                print(f"  {args} {kwargs}: bound {new:.17g}, before {was:.17g}"
                      f" ({ulps(new, was):.0f} units in the last place)")
        if (r["probability"], r["first"]) != (o["probability"], o["first"]):
            print(f"  {args} {kwargs}: now {r}, before {o}")
    total = len(settings)
    print(f"{total} settings ({len(bench)} of the bench, {len(tests)} more of the tests):"
          f" the same probability at {counts['probability']}, the same first stake at"
          f" {counts['first']}, the same error bound at {counts['bound']}")
    if apart:
        print(f"  the {len(apart)} bounds that differ lie {min(apart):.0f} to {max(apart):.0f}"
              f" units in the last place apart (the last {math.ceil(math.log2(max(apart) + 1))}"
              f" bits at most, {farthest:.1e} of the bound); the new one is the larger at {larger}")


if __name__ == "__main__":
    main()
