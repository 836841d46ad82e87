"""The cells of `tervik-dryrun map` solved one after another, and on a thread pool.

The default grid (40 goals by 40 loss limits, a 40th of the balance apart) at
base unit 1 and balance 100, at European Roulette and at French Roulette, its
la partage refunds and its maximum; each way solves the very same cells, and
the ratio of the times is what the pool gains. Run it with the project and its
extra installed:

    .venv/bin/python bench/settings_map.py [THREADS] [BASE_UNIT]
"""

import os
import sys
import time

from tervik_dryrun import settings_map, table_odds
from tervik_dryrun.catalogue import TABLES

BALANCE = 100


def timed(cells, base_unit, table, threads):
    la_partage = TABLES[table]["la_partage"]
    start = time.perf_counter()
    settings_map.solve_cells(cells, base_unit, BALANCE, la_partage,
                             table_odds.table_maximum(table), threads)
    return time.perf_counter() - start


def grid(axis):
    return [settings_map.Cell(goal, loss) for goal in axis for loss in axis]


def main():
    threads = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    base_unit = float(sys.argv[2]) if len(sys.argv) > 2 else 1
    axis = settings_map.default_range(BALANCE)
    print(f"{len(axis)} x {len(axis)} cells, base unit {base_unit}, balance {BALANCE}; "
          f"{os.cpu_count()} cores here")
    for table in ("European Roulette", "French Roulette"):
        one = timed(grid(axis), base_unit, table, 1)
        pool = timed(grid(axis), base_unit, table, threads)
        print(f"  {table}: one after another {one:.2f} s, {threads} threads {pool:.2f} s, "
              f"ratio {one / pool:.2f}")


if __name__ == "__main__":
    main()
