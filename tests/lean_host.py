"""A lean stand-in for the host's main module, for many live runs in a row:
a table that is always ready, takes every bet and draws its winning numbers
from a seeded generator of its own. It records nothing but each run's result
label."""

import random
import types

CLICKS = ("click_on_red", "click_on_black", "click_on_even", "click_on_odd",
          "click_on_first_half", "click_on_second_half")


def velbrin(seed, table_maximum, la_partage_tables=()):
    """The module, with `labels`: the result label of every run, in order."""
    draws = random.Random(seed)
    limits = [0] * 6 + [table_maximum]
    partage = list(la_partage_tables)
    host = types.ModuleType("Velbrin")
    host.labels = []
    host.is_light = lambda casino, table: False
    host.max_bets = lambda casino, table: limits
    host.can_I_bet = host.bet_time_closed = lambda casino, table, key: True
    host.find_best_combination = lambda casino, table, currency, amount, version: {amount: 1}
    host.click_at_base_unit = lambda *args: None
    for name in CLICKS:
        setattr(host, name, lambda casino, table: None)
    host.result_check = lambda casino, table, which: draws.randint(0, 36)
    host.la_partage_tables = lambda: partage
    host.format_time = str
    host.save_balance = lambda values: None
    host.save_data = lambda record: host.labels.append(record[7])
    host.send_email = lambda *values, **keywords: None
    return host
