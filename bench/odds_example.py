"""The worked example of the README's exact odds: Tervik's chance, the
result labels of the live run, the best possible chance and flat betting,
for the dry run's default settings at a table with and without la partage,
each timed (best of 3). Run it with the project installed:

    .venv/bin/python bench/odds_example.py
"""

import Tervik_Odds
from timing import best_of_three

BASE_UNIT, BALANCE, GOAL, MAX_LOSS, TABLE_MAX = 1, 100, 20, 50, 2000


def timed(work):
    took, result = best_of_three(work)
    return result, took


def main():
    print(f"base unit {BASE_UNIT}, balance {BALANCE}, goal +{GOAL}, maximum loss {MAX_LOSS}, "
          f"table maximum {TABLE_MAX}")
    for la_partage in (False, True):
        print(f"la partage: {la_partage}")
        odds, took = timed(lambda: Tervik_Odds.solve(BASE_UNIT, BALANCE, GOAL, MAX_LOSS, la_partage,
                                                    table_max=TABLE_MAX))
        print(f"  Tervik      {odds.probability:.6f}  ({odds.states} states, {took * 1000:.1f} ms, "
              f"bound {odds.error_bound:.1e})")
        print("  labels      " + ", ".join(f"{label} {chance:.6f}"
                                          for label, chance in odds.outcomes.items()))
        print(f"  profit      {odds.profit_probability:.6f}; expected spins "
              f"{odds.expected_spins:.2f}")
        for unit in (0.01, 0.1):
            best, took = timed(lambda: Tervik_Odds.best_possible(
                BALANCE, GOAL, MAX_LOSS, la_partage, table_max=TABLE_MAX, unit=unit))
            print(f"  best, unit {unit:<4} {best.probability:.6f}, first stake {best.first_stake} "
                  f"({best.states} states, {took * 1000:.1f} ms, bound {best.error_bound:.1e})")
        if not la_partage:
            flat, took = timed(lambda: Tervik_Odds.flat_betting(BASE_UNIT, BALANCE, GOAL, MAX_LOSS))
            print(f"  flat        {flat:.6f}  ({took * 1e6:.1f} us)")


if __name__ == "__main__":
    main()
