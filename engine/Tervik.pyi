"""The Tervik roulette strategy: live play through the host, simulation and statistics."""

import json as json
import os as os
import random as random
import time as time
from datetime import datetime as datetime
from decimal import Decimal
from fractions import Fraction
from types import ModuleType
from typing import Any, Literal, TypeAlias

Velbrin: ModuleType
Live_Graph: ModuleType

# Amounts are used as passed; any number type with the usual operators works.
_Amount: TypeAlias = int | float | Decimal | Fraction

def read_data_from_file(file_path: str | bytes | os.PathLike[str] | os.PathLike[bytes], /) -> Any: ...
def process_data(data: Any, /) -> Any: ...
def Tervik_Strategy(
    casino: Any,
    table: Any,
    currency: Any,
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    number: Any,
    to_addr: Any,
    version: Any,
    liveStats: object,
) -> None: ...
def Tervik_Simulator(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> Literal["yes", "no"]: ...
def Tervik_Percentage(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    username: object,
    already_checked: object,
) -> float: ...
def Tervik_Optimal_Base_Unit(
    casino: Any,
    table: Any,
    currency: Any,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    username: object,
) -> tuple[Any, float]: ...
