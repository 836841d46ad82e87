"""One solve on this build and on earlier ones taken in turn, round after
round, each call in a fresh process, so that the load of a shared machine
weighs alike on all: each round's times, then each build's best and median
and their ratios to the last build named (the competitor), and whether every
build gave the same answers. The default is the 3.49 M-state plain chain
under 1 GiB, odds_scaling.py's goal of at most 0.4 of the build of cfa3caf:

    prlimit --as=6000000000 .venv/bin/python bench/odds_in_turn.py \\
        [--rounds 5] [--mib 1024] [--setting 0.01 1000 500 500] --old DIR [--old DIR2]
"""

import argparse
import statistics

import odds_scaling


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--setting", type=float, nargs=4, default=[0.01, 1000, 500, 500])
    parser.add_argument("--old", action="append", required=True,
                        help="a directory holding an earlier Tervik_Odds (repeatable)")
    a = parser.parse_args()
    builds = [("now", "")] + [(path.rstrip("/").rsplit("/", 1)[-1], path) for path in a.old]
    kwargs = {"max_memory": a.mib << 20}
    times = {name: [] for name, _ in builds}
    answers = {}
    print(f"solve{tuple(a.setting)} under {a.mib} MiB, {a.rounds} rounds in turn")
    for _ in range(a.rounds):
        for name, path in builds:
            r = odds_scaling.run("solve", a.setting, kwargs, path)
            times[name].append(r["seconds"])
            answers[name] = r.get("refused") or (r["probability"], r["bound"])
        print("  " + "  ".join(f"{name} {times[name][-1]:.2f} s" for name, _ in builds))
    base = builds[-1][0]
    for name, _ in builds:
        best, median = min(times[name]), statistics.median(times[name])
        print(f"  {name:<14} best {best:.2f} s, median {median:.2f} s; of {base}'s:"
              f" {best / min(times[base]):.3f} best against best,"
              f" {median / statistics.median(times[base]):.3f} median against median")
    for name, _ in builds:
        print(f"  {name:<14} answer {answers[name]}")


if __name__ == "__main__":
    main()
