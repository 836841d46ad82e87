"""The exact odds of the Tervik stake progression: the chance of reaching the goal,
the expected length and final balance of a run, its final balances and result
labels, and beside them the best chance any way of betting has and flat betting's."""

import datetime
from collections.abc import Mapping
from typing import Literal, final, overload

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
    def expected_staked(self) -> float: ...
    @property
    def final_balances(self) -> dict[int | float, float]: ...
    @property
    def outcomes(self) -> dict[Literal["Won", "Lost", "Table Limit", "Tied"], float]: ...
    @property
    def profit_probability(self) -> float: ...
    @property
    def states(self) -> int: ...
    @property
    def error_bound(self) -> float: ...
    @property
    def probability_bound(self) -> float: ...
    @property
    def below_bound(self) -> bool: ...
    @overload
    def expected_duration(self, seconds_per_spin: float, /) -> float: ...
    @overload
    def expected_duration(self, seconds_per_spin: datetime.timedelta, /) -> datetime.timedelta: ...

@final
class BestPlay:
    @property
    def probability(self) -> float: ...
    @property
    def first_stake(self) -> int | float | None: ...
    @property
    def states(self) -> int: ...
    @property
    def error_bound(self) -> float: ...

@final
class Duration:
    @property
    def ended(self) -> tuple[float, ...]: ...
    @property
    def median(self) -> int | None: ...
    @property
    def states(self) -> int: ...
    @property
    def error_bound(self) -> float: ...
    def quantile(self, q: float, /) -> int: ...

@final
class RepeatedRuns:
    @property
    def runs(self) -> int: ...
    @property
    def ahead(self) -> float: ...
    @property
    def ahead_by_runs(self) -> tuple[float, ...]: ...
    @property
    def expected_total(self) -> float: ...
    @property
    def totals(self) -> dict[int | float, float]: ...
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
    table_max: int | float | None = None,
) -> Odds: ...
def best_possible(
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    la_partage: bool = False,
    table_max: int | float | None = None,
    unit: int | float = 0.01,
    max_states: int = 4000000,
    max_memory: int = 1073741824,
    live_refunds: bool = False,
) -> BestPlay: ...
def flat_betting(
    base_unit: int | float, initial_balance: int | float, goal: int | float, max_loss: int | float
) -> float: ...
def duration(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    la_partage: bool = False,
    table_max: int | float | None = None,
    flat: bool = False,
    up_to: float = 0.999,
    max_spins: int = 10000000,
    max_states: int = 4000000,
    max_memory: int = 1073741824,
) -> Duration: ...
def repeated_runs(
    final_balances: Mapping[int | float, float],
    initial_balance: int | float,
    runs: int,
    error_bound: float = 0.0,
    max_memory: int = 1073741824,
) -> RepeatedRuns: ...
def flat_betting_odds(
    base_unit: int | float, initial_balance: int | float, goal: int | float, max_loss: int | float
) -> Odds: ...
