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
times is printed. --quick leaves out the largest settings.
"""

import argparse
import json
import math
import subprocess
import sys

MIB = 1 << 20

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
before = peak()
start = time.perf_counter()
try:
    r = getattr(Tervik_Odds, name)(*args, **kwargs)
    out = {"states": r.states, "probability": r.probability, "bound": r.error_bound,
           "below": getattr(r, "below_bound", None), "first": getattr(r, "first_stake", None)}
except Tervik_Odds.UnsolvableError as e:
    out = {"refused": str(e)}
out["seconds"] = time.perf_counter() - start
out["mib"] = (peak() - before) / 2**20
print(json.dumps(out))
"""


def run(name, args, kwargs=None, path=""):
    call = json.dumps([name, list(args), kwargs or {}])
    done = subprocess.run([sys.executable, "-c", CHILD, call, path],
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
    same_all = same and (o["first"], o["bound"]) == (r["first"], r["bound"])
    said = ", same probability, first stake and bound" if same_all else ", same probability"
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


def best_play(path, quick):
    print("best_possible: balances from 10k to 100k (50k within 1.5 s), round and odd amounts,"
          " with and without la partage and a table maximum: each time beside its growth against"
          " n log n from the first size, the round setting of its kind and the plain round setting"
          " of as many balances, and the earlier build (up to 50k)")
    sizes = [10_000, 50_000, 100_000] if not quick else [10_000, 50_000]
    kinds = [("plain", {}), ("la partage", {"la_partage": True}),
             ("table max", {"table_max": None}), ("both", {"la_partage": True, "table_max": None})]
    plain = {}
    for label, extra in kinds:
        first = None
        for n in sizes:
            half = n / 200  # balances in cents: goal + max_loss = n cents
            kwargs = dict(extra)
            if "table_max" in kwargs:
                kwargs["table_max"] = half / 10
            line = f"  {label:<11}{n:>7}"
            for name, args in [("round", (half, half, half)), ("odd", (half, half, half + 0.1))]:
                r = run("best_possible", args, kwargs)
                old = beside(r, ("best_possible", args, kwargs), path if n <= 50_000 else "")
                if "refused" in r:
                    print(f"{line} {name:<5} {shown(r)}{old}")
                    continue
                if name == "round":
                    cost = r["seconds"] / (n * math.log(n))
                    first = first or cost
                    round_seconds = r["seconds"]
                    plain.setdefault(n, r["seconds"])
                    growth = f"{cost / first:.2f} of n log n at {sizes[0]}"
                else:
                    growth = f"{r['seconds'] / round_seconds:.2f} x round"
                print(f"{line} {name:<5}{r['seconds']:7.2f} s ({growth}, "
                      f"{r['seconds'] / plain[n]:.2f} x plain round)  p {r['probability']:.6g}{old}")
    print("  the dry run's defaults, and amounts that were slow at 5,010 balances, and a budget of 1 MiB")
    for args, kwargs in [((100, 20, 50), {"la_partage": True, "table_max": 2000, "unit": 0.1}),
                         ((100, 20, 50), {"table_max": 2000, "unit": 0.1}),
                         ((0.3, 0.1, 50), {}), ((100, 50, 0.1), {}), ((100, 0.1, 50), {}),
                         ((25, 25, 25.1), {}), ((25, 25, 25), {}),
                         ((100, 0.1, 50), {"max_memory": MIB})]:
        r = run("best_possible", args, kwargs)
        print(f"  {str(args):<18}{str(kwargs):<55}{shown(r)}"
              + beside(r, ("best_possible", args, kwargs), path if "max_memory" not in kwargs else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", default="", help="a directory holding an earlier Tervik_Odds")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", choices=["plain", "hard", "tiny", "best"])
    a = parser.parse_args()
    parts = {"plain": lambda: plain_chains(a.old, a.quick), "hard": lambda: hard_settings(a.old),
             "tiny": lambda: tiny_chance(a.old), "best": lambda: best_play(a.old, a.quick)}
    for name, part in parts.items():
        if a.only in (None, name):
            part()


if __name__ == "__main__":
    main()
