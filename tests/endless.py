"""Settings under which a run could never end, refused before anything else,
and the neighbouring ones that still play as they always did."""

import math
from decimal import Decimal

POSITIVE = "base_unit must be greater than 0"
ROUNDS = "base_unit must round to at least 0.01"
TOO_LARGE = "initial_balance is too large for the stake to change it"

# (base_unit, initial_balance, message)
REFUSED = [
    (0, 1e20, POSITIVE),                   # the three come in this order
    (0.004, 1e20, ROUNDS),
    (1e-9, 10, ROUNDS),
    (Decimal("0.004"), 100, ROUNDS),
    (0.01, 1e15, TOO_LARGE),
    (1, 1e16, TOO_LARGE),                  # an int stake on a float balance
    (0.01, 10**20, TOO_LARGE),             # an int balance meets a float stake as a float
    (0.01, 35184372088832.02, TOO_LARGE),  # a loss leaves it, only a win moves it
    (0.01, 35184372088832.05, TOO_LARGE),  # a win leaves it, only a loss moves it
]

# (base_unit, initial_balance): with goal 0 each answers at once, as always
KEPT = [
    (0.01, 1e14),          # the stake still moves it
    (1, 10**30),           # ints of any size are exact
    (0.01, 10**400),       # an int no float holds: the run's own arithmetic decides
    (0.01, math.inf),      # not finite
    (0.01, math.nan),
    (0.005, 100),          # rounds to 0.01
]


class RecordingRound:
    """Stands in for the built-in round and records what it is asked."""

    def __init__(self):
        self.calls = []

    def __call__(self, x, n):
        self.calls.append((x, n))
        return round(x, n)
