"""Tervik_Odds.solve against SciPy's SuperLU (COLAMD order) on the same chain.

The chain is built here again in Python, from the interpreter's own numbers
as the module builds it: a state is (balance in cents, counter), apart from
the rare state a la partage refund leaves whose unrounded balance bets where
its cents would not. SuperLU factorises (I - Q)^T and solves once for the
expected visits; the time of each is the best of three, measured one after
the other in this process. SciPy is needed by this script only:

    .venv/bin/pip install scipy
    .venv/bin/python bench/odds_superlu.py
"""

import sys
from collections import deque
from pathlib import Path

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spla

import Tervik_Odds

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from pymodel import after_win  # noqa: E402
from timing import best_of_three  # noqa: E402  (beside this script)

SETTINGS = [
    # base_unit, initial_balance, goal, max_loss, la_partage
    (0.2, 100, 50, 50, False),
    (0.1, 100, 50, 50, False),
    (0.05, 100, 50, 50, False),
    (0.2, 100, 50, 50, True),
    (0.1, 100, 50, 50, True),
]


def chain(base_unit, initial_balance, goal, max_loss, la_partage):
    """The states, the moves between them as (from, to, chance) and the
    chance of reaching the goal from each state in one move."""
    target = initial_balance + goal

    def stake(counter):
        return round(3 ** (counter // 4) * base_unit, 2)

    def bets(balance, counter):
        return balance < target and balance >= initial_balance - max_loss + stake(counter)

    start = round(round(initial_balance, 2) * 100)
    index = {(start, 0, False): 0}
    queue = deque(index)
    rows, cols, chances = [], [], []
    reach = []

    def move(i, cents, counter, chance, balance=None):
        """A move to `cents`; `balance` is the unrounded one a refund leaves."""
        on_cents = bets(cents / 100, counter)
        if bets(cents / 100 if balance is None else balance, counter):
            key = (cents, counter, not on_cents)
            if key not in index:
                index[key] = len(index)
                queue.append(key)
            rows.append(i)
            cols.append(index[key])
            chances.append(chance)
        elif (cents / 100 if balance is None else balance) >= target:
            reach[i] += chance

    while queue:
        key = queue.popleft()
        i = index[key]
        reach.append(0.0)
        here, counter, _ = key
        bet = stake(counter)
        staked = here - round(bet * 100)
        move(i, staked + 2 * round(bet * 100), after_win(counter), 18 / 37)
        move(i, staked, counter + 1, 18 / 37 if la_partage else 19 / 37)
        if la_partage:
            refund = round(0.5 * bet, 2)
            move(i, staked + round(refund * 100), counter + 1, 1 / 37, staked / 100 + refund)
    n = len(index)
    q = sp.csr_matrix((chances, (rows, cols)), shape=(n, n))
    return n, q, np.array(reach)


def superlu(n, q, reach):
    m = (sp.identity(n, format="csr") - q).T.tocsc()
    e = np.zeros(n)
    e[0] = 1.0
    lu = spla.splu(m, permc_spec="COLAMD")
    y = lu.solve(e)
    return float(y @ reach), lu.L.nnz + lu.U.nnz


def main():
    print(f"{'setting':<34}{'states':>9}{'Tervik_Odds':>13}{'SuperLU':>10}{'ratio':>8}"
          f"{'probability':>14}{'SuperLU differs by':>20}")
    for setting in SETTINGS:
        n, q, reach = chain(*setting)
        ours, odds = best_of_three(lambda: Tervik_Odds.solve(*setting, max_memory=8 << 30))
        theirs, (p, _) = best_of_three(lambda: superlu(n, q, reach))
        assert odds.states == n, (odds.states, n)
        label = f"{setting[:4]}" + (" la partage" if setting[4] else "")
        print(f"{label:<34}{n:>9}{ours:>12.3f}s{theirs:>9.3f}s{theirs / ours:>7.1f}x"
              f"{odds.probability:>14.6g}{abs(p - odds.probability):>20.1e}")


if __name__ == "__main__":
    main()
