"""Time and memory of Tervik_Odds.solve against the number of states.

Each setting is solved in a fresh process at the default max_states and
max_memory, so that its peak memory can be told apart: the figure is the
growth of the process's peak resident size over the solve (POSIX only;
elsewhere it is left out). Run it with the project installed:

    .venv/bin/python bench/odds_bench.py
"""

import json
import subprocess
import sys

SETTINGS = [
    # base_unit, initial_balance, goal, max_loss, la_partage
    (1, 100, 50, 50, False),
    (0.5, 100, 50, 50, False),
    (0.2, 100, 50, 50, False),
    (0.1, 100, 50, 50, False),
    (0.5, 100, 50, 50, True),
    (0.2, 100, 50, 50, True),
    (0.1, 100, 50, 50, True),
    (0.05, 100, 50, 50, False),
    (0.02, 100, 50, 50, False),
    (0.01, 100, 50, 50, False),
    (0.05, 100, 50, 50, True),
    (0.02, 100, 50, 50, True),
    (0.01, 100, 50, 50, True),
    (0.01, 300, 150, 150, True),
    (0.01, 1000, 500, 500, False),
]

CHILD = """
import json, sys, time
try:
    import resource
    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
except ImportError:
    def peak():
        return None
import Tervik_Odds
args = json.loads(sys.argv[1])
before = peak()
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    odds = Tervik_Odds.solve(*args)
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
after = peak()
print(json.dumps({"states": odds.states, "seconds": best, "probability": odds.probability,
                  "spins": odds.expected_spins, "bound": odds.error_bound,
                  "mib": None if before is None else (after - before) / 2**20}))
"""


def main():
    print(f"{'setting':<34}{'states':>10}{'time':>10}{'memory':>11}"
          f"{'probability':>14}{'spins':>11}{'bound':>10}")
    for setting in SETTINGS:
        repeat = "3" if setting[0] >= 0.05 else "1"
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(setting), repeat],
                             capture_output=True, text=True, check=True).stdout
        r = json.loads(out)
        memory = "n/a" if r["mib"] is None else f"{r['mib']:.0f} MiB"
        label = f"{setting[:4]}" + (" la partage" if setting[4] else "")
        print(f"{label:<34}{r['states']:>10}{r['seconds']:>9.3f}s{memory:>11}"
              f"{r['probability']:>14.6g}{r['spins']:>11.0f}{r['bound']:>10.1e}")


if __name__ == "__main__":
    main()
