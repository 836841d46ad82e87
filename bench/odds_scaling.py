"""How the time of Tervik_Odds.solve and best_possible grows with the states,
the budget and the amounts, each figure side by side with its competitor in
the same run: the same solve at another size, under another max_memory, with
round amounts, or by an earlier build of the module.

Every call runs in a fresh process, so that its peak memory can be told
apart (POSIX only). Run it with the project installed, under a cap on the
address space, for instance:

    prlimit --as=6000000000 .venv/bin/python bench/odds_scaling.py

With --old DIR, the same calls also run on the Tervik_Odds installed in DIR
(`pip install --target DIR` of an earlier commit), and the ratio of the two
times is printed (best_possible up to --old-up-to balances, 50,000 unless
told). --quick leaves out the largest settings.
"""

import argparse
import json
import math
import subprocess
import sys

MIB = 1 << 20
# The attributes besides the probability that two builds must give alike,
# where the result has them, and how they are named.
ANSWER = {"error_bound": "bound", "probability_bound": "probability bound",
          "expected_spins": "expected spins", "first_stake": "first stake"}

CHILD = """
import json, sys, time
try:
    import resource
    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
except ImportError:
    def peak():
        return 0
if sys.argv[2]:
    sys.path.insert(0, sys.argv[2])
import Tervik_Odds
name, args, kwargs = json.loads(sys.argv[1])
ANSWER = json.loads(sys.argv[3])
before = peak()
start = time.perf_counter()
try:
    r = getattr(Tervik_Odds, name)(*args, **kwargs)
    out = {"states": r.states, "probability": r.probability, "bound": r.error_bound,
           "below": getattr(r, "below_bound", None),
           "answer": {k: getattr(r, k) for k in ANSWER if hasattr(r, k)}}
except Tervik_Odds.UnsolvableError as e:
    out = {"refused": str(e)}
out["seconds"] = time.perf_counter() - start
out["mib"] = (peak() - before) / 2**20
print(json.dumps(out))
"""


def run(name, args, kwargs=None, path=""):
    call = json.dumps([name, list(args), kwargs or {}])
    done = subprocess.run([sys.executable, "-c", CHILD, call, path, json.dumps(list(ANSWER))],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def shown(r):
    if "refused" in r:
        return f"refused after {r['seconds']:.2f} s"
    below = " (below its bound)" if r.get("below") else ""
    return (f"{r['seconds']:7.2f} s {r['mib']:6.0f} MiB  p {r['probability']:.4g}{below}"
            f"  bound {r['bound']:.1e}")


def beside(r, old, path, goal=None):
    """The competitor's figure and the ratio of the two times, against the
    goal for that ratio where one is set."""
    if not path:
        return ""
    o = run(*old, path=path)
    if "refused" in o:
        return f"   | before: refused after {o['seconds']:.2f} s"
    same = "refused" not in r and o["probability"] == r["probability"]
    same_all = same and o["answer"] == r["answer"]
    said = ", same probability" + (", " + ", ".join(ANSWER[k] for k in r["answer"])
                                   if same_all else "")
    ratio = r["seconds"] / o["seconds"]
    met = "" if goal is None else f" (goal {goal:.2f}: {'met' if ratio <= goal else 'not met'})"
    return (f"   | before: {o['seconds']:.2f} s {o['mib']:.0f} MiB, now {ratio:.2f}"
            f" of it{met}{said if same else ''}")


def plain_chains(path, quick):
    print("Plain chains, base unit 0.01 (balance b, goal b/2, maximum loss b/2): time a state"
          " against the 120k-state setting, at each max_memory")
    sizes = [50, 100, 200, 300, 500, 1000] if not quick else [50, 100, 200, 300]
    for mib in (256, 1024, 4096):
        first = None
        for b in sizes:
            args = (0.01, b, b / 2, b / 2)
            kwargs = {"max_memory": mib * MIB}
            r = run("solve", args, kwargs)
            line = f"  {mib:5} MiB {str(args):<26}"
            if "refused" in r:
                print(line + shown(r) + beside(r, ("solve", args, kwargs), path))
                continue
            per = r["seconds"] / r["states"]
            first = first or per
            # The largest run is to take at most 0.4 of the time it took
            # the build against which the speed was first asked for.
            goal = 0.4 if b == 1000 else None
            print(f"{line}{r['states']:>9} states {per * 1e6:5.2f} us a state"
                  f" ({per / first:.2f} of the first)  {shown(r)}"
                  + beside(r, ("solve", args, kwargs), path, goal))


def hard_settings(path):
    print("Stakes that are not three times each other, beside 0.01 with about as many states")
    for args, like in [((0.015, 100, 50, 50), (0.01, 100, 50, 50)),
                       ((0.025, 300, 150, 150), (0.01, 250, 125, 125))]:
        for mib in (256, 1024, 4096):
            kwargs = {"max_memory": mib * MIB}
            r, s = run("solve", args, kwargs), run("solve", like, kwargs)
            ratio = "" if "refused" in r or "refused" in s else \
                f" = {r['seconds'] / s['seconds']:.2f} x {like} ({s['states']} states, {s['seconds']:.2f} s)"
            print(f"  {mib:5} MiB {str(args):<24}{r.get('states', 0):>9} states {shown(r)}{ratio}"
                  + beside(r, ("solve", args, kwargs), path))


def tiny_chance(path):
    print("A tiny chance past the complete factors")
    for args, kwargs in [((0.01, 200, 100, 100), {}), ((0.01, 100, 50, 50), {}),
                         ((0.01, 100, 50, 50), {"max_memory": 256 * MIB})]:
        r = run("solve", args, kwargs)
        print(f"  {str(args):<24}{str(kwargs):<26}{shown(r)}")


BEST_KINDS = [("plain", {}), ("la partage", {"la_partage": True}),
              ("table max", {"table_max": None}),
              ("both", {"la_partage": True, "table_max": None})]
BEST_SIZES = [10_000, 30_000, 50_000, 100_000]
# The dry run's defaults, and amounts that were slow at 5,010 balances, and a budget of 1 MiB.
BEST_EXTRAS = [((100, 20, 50), {"la_partage": True, "table_max": 2000, "unit": 0.1}),
               ((100, 20, 50), {"table_max": 2000, "unit": 0.1}),
               ((0.3, 0.1, 50), {}), ((100, 50, 0.1), {}), ((100, 0.1, 50), {}),
               ((25, 25, 25.1), {}), ((25, 25, 25), {}),
               ((100, 0.1, 50), {"max_memory": MIB})]


def best_settings(sizes):
    """(kind, balances, round or odd, args, kwargs) of every sized best_possible setting: the
    balances in cents are goal + max_loss, the odd amounts 0.1 more loss, nine balances more,
    and the table maximum a twentieth of the balances."""
    for label, extra in BEST_KINDS:
        for n in sizes:
            half = n / 200
            kwargs = dict(extra)
            if "table_max" in kwargs:
                kwargs["table_max"] = half / 10
            yield label, n, "round", (half, half, half), kwargs
            yield label, n, "odd", (half, half, half + 0.1), kwargs


# What best_possible is to meet: odd amounts within 3 times the round setting of as many
# balances, and growth from the first size to the last within n log n.
ODD_GOAL = 3.0
GROWTH_GOAL = 1.0


def best_play(path, quick, old_up_to):
    sizes = BEST_SIZES if not quick else BEST_SIZES[:2]
    print(f"best_possible: balances from {sizes[0]:,} to {sizes[-1]:,}, round and odd amounts,"
          " with and without la partage and a table maximum: each time beside the round"
          " setting of its kind and the plain round setting of as many balances, and the"
          f" earlier build (up to {old_up_to:,}); then each kind's growth against n log n")
    plain, times = {}, {}
    for label, n, name, args, kwargs in best_settings(sizes):
        line = f"  {label:<11}{n:>7}"
        r = run("best_possible", args, kwargs)
        old = beside(r, ("best_possible", args, kwargs), path if n <= old_up_to else "")
        if "refused" in r:
            print(f"{line} {name:<5} {shown(r)}{old}")
            continue
        times[label, n, name] = r["seconds"]
        if name == "round":
            plain.setdefault(n, r["seconds"])
            against = ""
        else:
            ratio = r["seconds"] / times[label, n, "round"]
            met = "met" if ratio <= ODD_GOAL else "not met"
            against = f"{ratio:.2f} x round (goal {ODD_GOAL:.0f}: {met}), "
        print(f"{line} {name:<5}{r['seconds']:7.2f} s ({against}"
              f"{r['seconds'] / plain[n]:.2f} x plain round)  p {r['probability']:.6g}{old}")
    first, last = sizes[0], sizes[-1]
    print(f"  growth from {first:,} to {last:,} balances, in times n log n"
          f" (goal {GROWTH_GOAL:.2f}):")
    for label, _ in BEST_KINDS:
        for name in ("round", "odd"):
            if (label, first, name) not in times or (label, last, name) not in times:
                continue
            growth = (times[label, last, name] / (last * math.log(last))) / \
                (times[label, first, name] / (first * math.log(first)))
            met = "met" if growth <= GROWTH_GOAL else "not met"
            print(f"    {label:<11}{name:<6}{growth:5.2f} ({met})")
    print("  the dry run's defaults, and amounts that were slow at 5,010 balances,"
          " and a budget of 1 MiB")
    for args, kwargs in BEST_EXTRAS:
        r = run("best_possible", args, kwargs)
        old = beside(r, ("best_possible", args, kwargs), path if "max_memory" not in kwargs else "")
        print(f"  {str(args):<18}{str(kwargs):<55}{shown(r)}{old}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", default="", help="a directory holding an earlier Tervik_Odds")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--old-up-to", type=int, default=50_000,
                        help="the most balances best_possible runs on the earlier build")
    parser.add_argument("--only", choices=["plain", "hard", "tiny", "best"])
    a = parser.parse_args()
    parts = {"plain": lambda: plain_chains(a.old, a.quick), "hard": lambda: hard_settings(a.old),
             "tiny": lambda: tiny_chance(a.old), "best": lambda: best_play(a.old, a.quick, a.old_up_to)}
    for name, part in parts.items():
        if a.only in (None, name):
            part()


if __name__ == "__main__":
    main()
