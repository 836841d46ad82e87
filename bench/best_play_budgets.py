"""best_possible at 100,000 balances under tight budgets, each call in a
fresh process, beside an earlier build with --old in the same run: where it
is served and where refused, and how long either takes.

    .venv/bin/python bench/best_play_budgets.py [--old DIR]
"""

import argparse

import odds_scaling

GAMES = [((500, 500, 500.1), {"table_max": 50}),
         ((500, 500, 500), {"la_partage": True, "table_max": 50})]
MIB = [4, 8, 16, 20, 24, 32, 48, 64]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", default="", help="a directory holding an earlier Tervik_Odds")
    a = parser.parse_args()
    for args, kwargs in GAMES:
        print(f"best_possible{args} {kwargs}")
        for mib in MIB:
            call = ("best_possible", args, dict(kwargs, max_memory=mib << 20))
            now = odds_scaling.run(*call)
            before = odds_scaling.beside(now, call, a.old)
            print(f"  {mib:3d} MiB: {odds_scaling.shown(now)}{before}")


if __name__ == "__main__":
    main()
