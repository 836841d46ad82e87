"""Small chances at a la partage table: Tervik_Odds.solve where the chance
of the goal is under 1e-3, beside an earlier build of the module on the same
setting and beside a la partage setting of about as many states with a
larger chance, all in one run.

Every call runs in a fresh process, so that its peak memory (the growth of
its peak resident size over the solve; POSIX only) can be told apart; each
figure is that of the fastest of --repeat calls. Run it with the
project installed:

    .venv/bin/python bench/odds_partage.py --old DIR

DIR holds an earlier Tervik_Odds (`pip install --target DIR` of an earlier
commit); without --old only the two settings of each pair run.
"""

import argparse
import json
import subprocess
import sys

CHILD = """
import json, resource, sys, time
import Tervik_Odds
kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
r = Tervik_Odds.solve(*json.loads(sys.argv[1]))
seconds = time.perf_counter() - start
print(json.dumps({"states": r.states, "probability": r.probability, "bound": r.error_bound,
                  "probability_bound": getattr(r, "probability_bound", r.error_bound),
                  "below": r.below_bound, "seconds": seconds,
                  "mib": (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - kib) / 1024}))
"""

# A chance under 1e-3, and a larger one with about as many states.
PAIRS = [
    ((0.01, 100, 200, 15, True), (0.01, 100, 200, 50, True)),
    ((0.1, 100, 400, 50, True), (0.05, 100, 50, 50, True)),
    ((0.05, 100, 300, 50, True), (0.01, 200, 200, 100, True)),
    ((0.5, 100, 3000, 50, True), (0.01, 100, 100, 20, True)),
    ((1, 100, 10000, 50, True), (0.01, 100, 150, 25, True)),
]


def run(args, path, repeat):
    """The best of `repeat` calls, each in a fresh process."""
    env = {"PYTHONPATH": path} if path else None
    best = None
    for _ in range(repeat):
        done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(list(args))],
                              capture_output=True, text=True, check=True, env=env)
        r = json.loads(done.stdout)
        if best is None or r["seconds"] < best["seconds"]:
            best = r
    return best


def shown(r):
    below = ", below its bound" if r["below"] else ""
    return (f"{r['states']:>9} states {r['seconds']:6.2f} s {r['mib']:5.0f} MiB"
            f"  p {r['probability']!r} within {r['probability_bound']:.2e}"
            f" ({r['probability_bound'] / r['probability']:.1e} of it{below});"
            f" every chance within {r['bound']:.2e}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", default="", help="a directory holding an earlier Tervik_Odds")
    parser.add_argument("--repeat", type=int, default=3)
    a = parser.parse_args()
    for small, larger in PAIRS:
        r = run(small, "", a.repeat)
        s = run(larger, "", a.repeat)
        per = (r["seconds"] / r["states"]) / (s["seconds"] / s["states"])
        print(f"{str(small):<28} now    {shown(r)}")
        print(f"{str(larger):<28} larger {shown(s)}")
        print(f"{'':<28} now / larger: {r['seconds'] / s['seconds']:.2f} x the time"
              f" ({per:.2f} x a state), {r['mib'] / s['mib']:.2f} x the memory")
        if a.old:
            o = run(small, a.old, a.repeat)
            print(f"{'':<28} before {shown(o)}")
            print(f"{'':<28} now / before: {r['seconds'] / o['seconds']:.2f} x the time,"
                  f" {r['mib'] / o['mib']:.2f} x the memory;"
                  f" probabilities {abs(r['probability'] - o['probability']):.1e} apart")
        print()


if __name__ == "__main__":
    main()
