"""The exact odds of the Tervik stake progression: the chance of reaching the goal,
the expected length and final balance of a run, and its final balances."""

from typing import final

class UnsolvableError(ValueError): ...
class TooManyStatesError(UnsolvableError): ...

@final
class Odds:
    @property
    def probability(self) -> float: ...
    @property
    def expected_spins(self) -> float: ...
    @property
    def expected_final_balance(self) -> float: ...
    @property
    def final_balances(self) -> dict[int | float, float]: ...
    @property
    def states(self) -> int: ...
    @property
    def error_bound(self) -> float: ...

def solve(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    la_partage: bool = False,
    max_states: int = 4000000,
    max_memory: int = 1073741824,
) -> Odds: ...
