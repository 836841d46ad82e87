"""The odds card: how long a run lasts, repeated runs, the amount staked and
the best play under the live run's refunds, each against an independent
computation on the interpreter's own numbers (every spin sequence, merged by
state; a convolution in exact fractions; every strategy), and against many
live runs through the lean host."""

import inspect
import itertools
import math

import numpy

import pytest

import fake_time
import lean_host
import Tervik
import Tervik_Odds
from pymodel import after_win
from tervik_dryrun import table_odds

WIN, LOSS, ZERO = 18 / 37, 19 / 37, 1 / 37


def step_exactly(base_unit, initial_balance, goal, max_loss, la_partage=False, table_max=None,
                 flat=False):
    """Every spin sequence of the run, merged where two reach the same balance
    and counter, its balances in the interpreter's own numbers: the chance
    ended within n spins for every n until under 1e-16 is still going, the
    chance of each final balance, the expected amount staked, and what
    rounding the refunds gives over exact halves."""
    live = {(round(initial_balance, 2), 0): 1.0}
    ended, finals = [], {}
    staked = rounding = 0.0
    while live:
        following = {}
        for (balance, counter), chance in live.items():
            bet = round((1 if flat else 3 ** (counter // 4)) * base_unit, 2)
            if not (balance < initial_balance + goal
                    and balance >= initial_balance - max_loss + bet
                    and (table_max is None or bet <= table_max)):
                end = round(balance, 2)
                finals[end] = finals.get(end, 0) + chance
                continue
            staked += chance * bet
            after = round(balance - bet, 2)
            moves = [((round(after + 2 * bet, 2), after_win(counter)), WIN)]
            if la_partage:
                refund = round(0.5 * bet, 2)
                rounding += chance * ZERO * (refund - bet / 2)
                moves += [((after, counter + 1), WIN), ((after + refund, counter + 1), ZERO)]
            else:
                moves.append(((after, counter + 1), LOSS))
            for state, weight in moves:
                following[state] = following.get(state, 0) + chance * weight
        going = sum(following.values())
        ended.append(1 - going)
        live = following if going > 1e-16 else {}
    return ended, finals, staked, rounding


def assert_edge(odds, initial_balance, la_partage, rounding=0):
    """The expected loss is the table's edge on the amount staked, less what
    rounding the refunds gives back."""
    loss = round(initial_balance, 2) - odds.expected_final_balance
    edge = 1 / 74 if la_partage else 1 / 37
    want = odds.expected_staked * edge - rounding
    assert loss == pytest.approx(want, rel=1e-11, abs=1e-12)


SETTINGS = [
    # base unit, balance, goal, max loss, la partage, table maximum
    (1, 20, 5, 10, False, None),
    (1, 20, 6, 12, True, None),       # refunds of 0.5, 1.5, 4.5: exact halves
    (0.25, 3, 0.75, 1.5, True, None),  # 0.25 gives back 0.12, 0.75 0.38: rounded
    (1, 20, 30, 2, False, 3),         # a stake of 9 is above the maximum
    (0.1, 2, 0.5, 1.3, True, 0.3),    # 0.1 gives back 0.05, 0.3 0.15: float ties
]


@pytest.mark.parametrize("args", SETTINGS)
def test_duration_and_staked_agree_with_every_spin_sequence(args):
    base_unit, balance, goal, max_loss, la_partage, table_max = args
    d = Tervik_Odds.duration(*args[:4], la_partage=la_partage, table_max=table_max,
                             up_to=0.99)
    ended, finals, staked, rounding = step_exactly(*args)
    for n, chance in enumerate(d.ended):
        assert chance == pytest.approx(ended[n], abs=d.error_bound + 1e-13), n
    assert d.ended[-1] >= 0.99 > d.ended[-2]
    assert d.median == min(n for n, c in enumerate(ended) if c >= 0.5)
    assert d.quantile(0.9) == min(n for n, c in enumerate(ended) if c >= 0.9)
    assert d.error_bound < 1e-12
    odds = Tervik_Odds.solve(*args[:4], la_partage=la_partage, table_max=table_max)
    assert odds.expected_staked == pytest.approx(staked, rel=1e-10)
    assert_edge(odds, balance, la_partage, rounding)


def test_flat_betting_in_full():
    args = (1, 20, 5.5, 3.5)  # 3 losses in a row stop it, 6 wins reach the goal
    d = Tervik_Odds.duration(*args, flat=True, up_to=0.999)
    ended, finals, staked, _ = step_exactly(*args, flat=True)
    for n, chance in enumerate(d.ended):
        assert chance == pytest.approx(ended[n], abs=d.error_bound + 1e-13), n
    odds = Tervik_Odds.flat_betting_odds(*args)
    assert odds.final_balances == pytest.approx(finals, abs=1e-13)
    assert odds.probability == Tervik_Odds.flat_betting(*args)
    assert odds.expected_staked == pytest.approx(staked, rel=1e-12)
    assert odds.expected_spins == odds.expected_staked  # a stake of 1
    assert odds.outcomes == {"Won": odds.probability, "Lost": 1 - odds.probability,
                             "Table Limit": 0.0, "Tied": 0.0}
    assert_edge(odds, 20, False)


@pytest.mark.parametrize("call, error, text", [
    (lambda: Tervik_Odds.duration(1, 20, 5, 10, up_to=1), ValueError, r"up_to must be in \(0, 1\)"),
    (lambda: Tervik_Odds.duration(1, 20, 5, 10, flat=True, la_partage=True), ValueError,
     "no la partage"),
    (lambda: Tervik_Odds.duration(0.001, 20, 5, 10, flat=True), ValueError,
     "base_unit must round to at least 0.01"),
    (lambda: Tervik_Odds.duration(1, 20, 5, 10).quantile(0.9995), ValueError,
     "the curve stops at"),
    (lambda: Tervik_Odds.repeated_runs({20: 1.0}, 20, 0), ValueError, "at least 1"),
    (lambda: Tervik_Odds.repeated_runs({20.005: 1.0}, 20, 3), Tervik_Odds.UnsolvableError,
     "cannot be solved exactly"),
    (lambda: Tervik_Odds.repeated_runs({"20": 1.0}, 20, 3), TypeError, "int or a float"),
    (lambda: Tervik_Odds.repeated_runs({20: 1.5}, 20, 3), ValueError, "from 0 to 1"),
])
def test_refused(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_a_run_decided_before_any_spin():
    d = Tervik_Odds.duration(1, 20, 0, 10)
    assert d.ended == (1.0,) and d.median == 0 and d.quantile(1) == 0
    # a curve cut short by max_spins has no median yet
    assert Tervik_Odds.duration(1, 20, 5, 10, max_spins=2).median is None


def cents(amount):
    return round(amount * 100)


def convolved(finals, initial_balance, runs):
    """The distribution of the total profit in cents after each number of
    runs, convolved directly, one run after another."""
    one = {cents(b) - cents(initial_balance): c for b, c in finals.items()}
    totals, history = {0: 1.0}, []
    for _ in range(runs):
        after = {}
        for t, p in totals.items():
            for profit, q in one.items():
                after[t + profit] = after.get(t + profit, 0) + p * q
        totals = after
        history.append(totals)
    return history


@pytest.mark.parametrize("args", SETTINGS[1:])
def test_repeated_runs_agree_with_a_direct_convolution(args):
    base_unit, balance, goal, max_loss, la_partage, table_max = args
    odds = Tervik_Odds.solve(*args[:4], la_partage=la_partage, table_max=table_max)
    runs = 6
    rr = Tervik_Odds.repeated_runs(odds.final_balances, balance, runs, odds.error_bound)
    history = convolved(odds.final_balances, balance, runs)
    for k, totals in enumerate(history, 1):
        ahead = sum(p for t, p in totals.items() if t > 0)
        assert rr.ahead_by_runs[k - 1] == pytest.approx(ahead, abs=rr.error_bound + 1e-14)
    assert rr.ahead == rr.ahead_by_runs[-1]
    direct = history[-1]
    got = {cents(t): p for t, p in rr.totals.items()}
    assert set(got) >= {t for t, p in direct.items() if p > rr.error_bound}
    for total, chance in got.items():
        assert chance == pytest.approx(direct.get(total, 0.0), abs=rr.error_bound + 1e-14)
    expected = runs * (odds.expected_final_balance - balance)
    assert rr.expected_total == pytest.approx(expected, rel=1e-12)
    assert rr.error_bound < 1e-12
    assert_edge(odds, balance, la_partage, step_exactly(*args)[3])


def test_a_progression_wins_most_runs_and_loses_in_total():
    # Tervik at 1 of 100, goal +10, loss limit 50: most single runs end ahead,
    # few players stay ahead after 100 runs, and none are expected to.
    odds = Tervik_Odds.solve(1, 100, 10, 50)
    rr = Tervik_Odds.repeated_runs(odds.final_balances, 100, 1000, odds.error_bound)
    assert odds.profit_probability > 0.5
    assert rr.ahead_by_runs[0] == pytest.approx(odds.profit_probability, abs=1e-12)
    assert rr.ahead_by_runs[99] < 0.01 and rr.ahead < 1e-6 and rr.expected_total < 0
    assert rr.error_bound < 1e-10
    # the lattice of whole units: totals a base unit apart, not cents
    assert all(isinstance(t, int) for t in rr.totals)
    assert len(rr.totals) < 100 * 1000


@pytest.mark.parametrize("args", [
    (0.01, 1, 0.01, 0.01, True, None),   # a cent staked gives back a cent
    (0.01, 1, 0.05, 0.1, True, None),
    (0.03, 1, 0.1, 0.2, True, 0.09),     # 0.03 gives back 0.01, 0.09 0.04
    (0.05, 1, 0.2, 0.4, True, 0.45),
    (0.1, 2, 0.5, 1, True, 0.9),
])
def test_tervik_never_above_the_best_under_the_live_refunds(args):
    base_unit, balance, goal, max_loss, la_partage, table_max = args
    tervik = Tervik_Odds.solve(*args[:4], la_partage=la_partage, table_max=table_max)
    best = Tervik_Odds.best_possible(balance, goal, max_loss, la_partage=la_partage,
                                     table_max=table_max, live_refunds=True)
    assert tervik.probability <= best.probability + best.error_bound + tervik.error_bound
    assert_edge(tervik, balance, la_partage, step_exactly(*args)[3])


def test_the_best_under_the_live_refunds_is_the_best_of_every_strategy():
    # 5 cents above the floor, the goal at 8: every stationary strategy of
    # stakes in cents, each solved on its own; a zero gives back
    # round(0.5 * stake, 2), a whole cent on a stake of 1 or 3.
    top = 8
    back = {s: cents(round(0.5 * (s / 100), 2)) for s in range(1, top)}
    best_found = 0.0
    for stakes in itertools.product(*[range(1, b + 1) for b in range(1, top)]):
        a, rhs = numpy.eye(top), numpy.zeros(top)
        for b, s in zip(range(1, top), stakes):
            for to, weight in ((b + s, 18), (b - s, 18), (b - s + back[s], 1)):
                if to >= top:
                    rhs[b] += weight / 37
                else:
                    a[b, to] -= weight / 37
        best_found = max(best_found, numpy.linalg.solve(a, rhs)[5])
    best = Tervik_Odds.best_possible(0.05, 0.03, 0.05, la_partage=True, live_refunds=True)
    assert best.probability == pytest.approx(best_found, abs=1e-12)
    kept = Tervik_Odds.best_possible(0.05, 0.03, 0.05, la_partage=True)
    assert kept.probability < best.probability - 1e-3


def test_live_runs_last_and_add_up_as_the_odds_say(monkeypatch):
    # A la partage table whose maximum stops a stake of 9.
    base_unit, balance, goal, max_loss, table_max = 1, 20, 6, 12, 3
    host = lean_host.velbrin(20240611, table_max, la_partage_tables=["Table 1"])
    draws, finals = [], []
    result_check, save_data = host.result_check, host.save_data
    host.result_check = lambda *a: draws.append(1) or result_check(*a)
    host.save_data = lambda record: finals.append(record[6]) or save_data(record)
    monkeypatch.setattr(Tervik, "Velbrin", host)
    monkeypatch.setattr(Tervik, "time", fake_time)
    runs, k = 6000, 10
    spins = []
    for _ in range(runs):
        before = len(draws)
        Tervik.Tervik_Strategy("Casino", "Table 1", "EUR", base_unit, balance, goal, max_loss,
                               "red", "player@example.com", "v2", False)
        spins.append(len(draws) - before)
    d = Tervik_Odds.duration(base_unit, balance, goal, max_loss, la_partage=True,
                             table_max=table_max)
    for n in (d.median, d.quantile(0.9)):
        p = d.ended[n]
        share = sum(s <= n for s in spins) / runs
        assert abs(share - p) <= 4.5 * math.sqrt(p * (1 - p) / runs), n
    odds = Tervik_Odds.solve(base_unit, balance, goal, max_loss, la_partage=True,
                             table_max=table_max)
    p = Tervik_Odds.repeated_runs(odds.final_balances, balance, k).ahead
    groups = runs // k
    share = sum(sum(finals[g * k:(g + 1) * k]) - k * balance > 1e-9
                for g in range(groups)) / groups
    assert 0.05 < p < 0.95
    assert abs(share - p) <= 4.5 * math.sqrt(p * (1 - p) / groups)


def test_signatures_and_documentation():
    assert str(inspect.signature(Tervik_Odds.duration)) == (
        "(base_unit, initial_balance, goal, max_loss, la_partage=False, table_max=None, "
        "flat=False, up_to=0.999, max_spins=10000000, max_states=4000000, "
        "max_memory=1073741824)")
    assert str(inspect.signature(Tervik_Odds.repeated_runs)) == (
        "(final_balances, initial_balance, runs, error_bound=0.0, max_memory=1073741824)")
    assert str(inspect.signature(Tervik_Odds.flat_betting_odds)) == (
        "(base_unit, initial_balance, goal, max_loss)")
    assert str(inspect.signature(Tervik_Odds.Duration.quantile)) == "(self, q, /)"
    assert "error_bound" in Tervik_Odds.duration.__doc__
    assert Tervik_Odds.Odds.expected_staked.__doc__
    for result_type in (Tervik_Odds.Duration, Tervik_Odds.RepeatedRuns):
        with pytest.raises(TypeError):
            result_type()


@pytest.mark.parametrize("table", ["European Roulette", "French Roulette"])
@pytest.mark.parametrize("base_unit, currency", [(0.5, "EUR"), (1, "EUR"), (2, "EUR"),
                                                 (5, "EUR"), (10, "EUR"), (2.5, "USD")])
def test_tervik_never_above_the_best_at_the_dry_runs_settings(base_unit, currency, table):
    tervik = table_odds.live_odds(base_unit, 100, 20, 50, table)
    best = table_odds.best_possible(100, 20, 50, table, currency)
    assert tervik.probability <= best.probability + best.error_bound + tervik.error_bound
    assert_edge(tervik, 100, table == "French Roulette")
