"""The time of best_possible at odd amounts over the round setting of as many
balances (odds_scaling.py's goal of 3), each pair run one right after the
other, in fresh processes, so that the load of a shared machine weighs alike
on both; beside an earlier build with --old, in the same rounds.

    .venv/bin/python bench/best_play_ratio.py [--rounds 5] [--balances 100000] [--old DIR]

The table maximum is a twentieth of the balances, as in odds_scaling.py.
"""

import argparse
import statistics

import odds_scaling


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--balances", type=int, default=100_000)
    parser.add_argument("--old", default="", help="a directory holding an earlier Tervik_Odds")
    a = parser.parse_args()
    half = a.balances / 200
    kwargs = {"table_max": half / 10}
    builds = [("now", "")] + ([("before", a.old)] if a.old else [])
    times = {name: ([], []) for name, _ in builds}
    for _ in range(a.rounds):
        for name, path in builds:
            odd, whole = times[name]
            odd.append(odds_scaling.run("best_possible", (half, half, half + 0.1), kwargs, path)
                       ["seconds"])
            whole.append(odds_scaling.run("best_possible", (half, half, half), kwargs, path)
                         ["seconds"])
    print(f"best_possible at {a.balances:,} balances, a table maximum of {half / 10:g},"
          f" {a.rounds} rounds: odd amounts over round ones")
    for name, _ in builds:
        odd, whole = times[name]
        ratios = [o / w for o, w in zip(odd, whole)]
        print(f"  {name:<7} odd {statistics.median(odd):.2f} s,"
              f" round {statistics.median(whole):.2f} s (medians);"
              f" {min(ratios):.2f} to {max(ratios):.2f} times,"
              f" median {statistics.median(ratios):.2f} (goal {odds_scaling.ODD_GOAL:.0f})")


if __name__ == "__main__":
    main()
