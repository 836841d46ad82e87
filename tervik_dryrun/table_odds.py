"""The exact odds at a stand-in table, as the live run plays there: the chance of
each result label at the table's maximum, the best chance any way of betting has,
and flat betting at the base unit. Shared by the odds commands and the dry run."""

import Tervik_Odds

from .catalogue import TABLES, smallest_chip

RUNS = 1000  # the runs Tervik_Percentage plays
# How the engine estimates a chance: its simulator knows no la partage.
SIMULATED = f"of {RUNS} simulated runs, where a zero loses the whole stake"

# The best possible is worked out over every balance and every stake it may
# place: beyond this many balances it would take more than a few seconds.
BEST_BALANCES = 20_000


def percent(chance):
    """A chance as a percentage to six digits, in scientific notation below 0.0001%."""
    return f"{100 * chance:#.6g}%" if chance else "0%"


def eligible(unit, balance, goal, max_loss):
    """Whether the optimal base unit search plays `unit`: at most each of the bounds."""
    return unit <= goal and unit <= balance and unit <= max_loss


def ranked(solved):
    """(unit, odds) pairs best chance first; on a tie, in the host's order."""
    return sorted(solved, key=lambda pair: -pair[1].probability)


def zero_rule(table):
    return "a zero gives back half the stake" if TABLES[table]["la_partage"] else \
        "a zero loses the stake"


def rules_text(table, table_max=None):
    """The rules the live run's odds stand for: the table's zero and its maximum."""
    return f"at {table} ({zero_rule(table)}), table maximum {table_maximum(table, table_max)}"


def table_maximum(table, table_max=None):
    """The table's even-money maximum, or the one given in its place."""
    return TABLES[table]["limits"][6] if table_max is None else table_max


def reachable_stake(base_unit, goal, max_loss):
    """The largest stake the progression can reach in a run, placed or not.

    A stake is placed only while the balance lies below the goal and covers it
    above the loss limit, so below goal + max_loss; a loss moves the stake at
    most one level up. A table maximum at or above this stake changes no result.
    """
    level = 0
    while round(3**level * base_unit, 2) <= goal + max_loss:
        level += 1
    return round(3**level * base_unit, 2)


def live_odds(base_unit, balance, goal, max_loss, table, table_max=None):
    """The live run's odds at the table: its refunds and its maximum."""
    return Tervik_Odds.solve(base_unit, balance, goal, max_loss,
                             la_partage=TABLES[table]["la_partage"],
                             table_max=table_maximum(table, table_max))


def best_possible(balance, goal, max_loss, table, currency, table_max=None):
    """The best chance of any stakes the table takes, in the currency's smallest chip, its
    refunds rounded as the live run rounds them; None when there are too many balances to
    work it out quickly."""
    try:
        return Tervik_Odds.best_possible(balance, goal, max_loss,
                                         la_partage=TABLES[table]["la_partage"],
                                         table_max=table_maximum(table, table_max),
                                         unit=smallest_chip(currency), max_states=BEST_BALANCES,
                                         live_refunds=True)
    except Tervik_Odds.TooManyStatesError:
        return None


def labels_text(odds):
    """The chance of every result label, in the order the live run tests them."""
    return ", ".join(f'"{label}" {percent(chance)}' for label, chance in odds.outcomes.items())
