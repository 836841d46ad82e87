"""How far the peak memory of Tervik_Odds.solve can pass its max_memory.

Each setting is solved in a fresh process under a range of max_memory
limits, from ones it is refused at to ones it solves within; the figure is
the growth of the process's peak resident size over the call (POSIX only),
less the limit. Run it with the project installed:

    .venv/bin/python bench/odds_memory.py
"""

import json
import subprocess
import sys

SETTINGS = [
    # base_unit, initial_balance, goal, max_loss, la_partage
    (1, 10, 3, 2**33, False),      # billions of states at most: refused in the search
    (0.01, 1000, 500, 500, False),  # 3.5 million states
    (0.01, 100, 50, 50, False),
    (0.1, 100, 50, 50, True),
    (0.05, 100, 50, 50, True),
]
LIMITS_MIB = [1, 16, 64, 256, 1024]

CHILD = """
import json, resource, sys
import Tervik_Odds
args, limit = json.loads(sys.argv[1])
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = peak()
try:
    odds = Tervik_Odds.solve(*args, max_states=2_000_000_000, max_memory=limit)
    outcome = f"{odds.states} states"
except Tervik_Odds.TooManyStatesError as e:
    outcome = "refused"
print(json.dumps({"outcome": outcome, "growth": peak() - before}))
"""


def main():
    print(f"{'setting':<36}{'max_memory':>11}{'peak growth':>13}{'over the limit':>16}  outcome")
    worst = None
    for setting in SETTINGS:
        for mib in LIMITS_MIB:
            limit = mib << 20
            out = subprocess.run([sys.executable, "-c", CHILD, json.dumps([setting, limit])],
                                 capture_output=True, text=True, check=True).stdout
            r = json.loads(out)
            over = (r["growth"] - limit) / 2**20
            worst = over if worst is None else max(worst, over)
            label = f"{setting[:4]}" + (" la partage" if setting[4] else "")
            print(f"{label:<36}{mib:>7} MiB{r['growth'] / 2**20:>9.1f} MiB{over:>12.1f} MiB  "
                  f"{r['outcome']}")
    print(f"largest growth over the limit: {worst:.1f} MiB")


if __name__ == "__main__":
    main()
