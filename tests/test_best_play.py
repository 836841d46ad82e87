"""The best possible play and flat betting: bold play in exact rationals,
every stationary strategy of small games, the gambler's ruin in exact
rationals, and Tervik's own chance never above the best."""

import itertools
import math
from fractions import Fraction

import numpy
import pytest

import Tervik_Odds

P = Fraction(18, 37)


def cents(amount):
    return round(amount * 100)


def least_cents(bound):
    """The least balance of whole cents that is >= bound, as the interpreter compares."""
    k = math.floor(bound * 100) - 2
    while k / 100 < bound:
        k += 1
    return k


def game(initial_balance, goal, max_loss, unit):
    """Start, goal and floor in cents, as the run tests them, and the unit."""
    return (cents(round(initial_balance, 2)), least_cents(initial_balance + goal),
            least_cents(initial_balance - max_loss), cents(unit))


def bold_play(initial_balance, goal, max_loss, unit):
    """Bold play's chance and first stake, in exact rationals: stake what
    reaches the goal on a win, or all that may be staked."""
    start, top, bottom, u = game(initial_balance, goal, max_loss, unit)

    def stake(b):
        return min((b - bottom) // u, -(-(top - b) // u)) * u

    balances, todo = [], [start]
    while todo:  # every balance bold play reaches below the goal
        b = todo.pop()
        if b in balances or b >= top or stake(b) == 0:
            continue
        balances.append(b)
        todo += [b + stake(b), b - stake(b)]
    index = {b: i for i, b in enumerate(balances)}
    # V_b - p V_{b+s} - q V_{b-s} = p [b + s >= top], by exact elimination
    rows = []
    for b in balances:
        row = [Fraction(0)] * (len(balances) + 1)
        row[index[b]] += 1
        s = stake(b)
        if b + s >= top:
            row[-1] += P
        elif b + s in index:
            row[index[b + s]] -= P
        if b - s in index:
            row[index[b - s]] -= 1 - P
        rows.append(row)
    for c in range(len(rows)):
        pivot = next(r for r in range(c, len(rows)) if rows[r][c] != 0)
        rows[c], rows[pivot] = rows[pivot], rows[c]
        for r in range(len(rows)):
            if r != c and rows[r][c] != 0:
                f = rows[r][c] / rows[c][c]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[c])]
    return rows[index[start]][-1] / rows[index[start]][index[start]], stake(start)


@pytest.mark.parametrize("args", [
    (10, 7, 6, 1),
    (20, 13, 20, 1),
    (10, 7.3, 6, 1),     # a goal between two balances a unit apart
    (5, 2.5, 4, 0.5),
    (0.3, 0.2, 0.25, 0.01),
])
def test_without_la_partage_or_maximum_the_best_is_bold_play(args):
    exact, first = bold_play(*args)
    best = Tervik_Odds.best_possible(*args[:3], unit=args[3])
    assert abs(best.probability - exact) <= best.error_bound + 1e-16
    assert best.error_bound < 1e-15
    assert cents(best.first_stake) == first


def every_strategy(initial_balance, goal, max_loss, la_partage, table_max, unit):
    """The best chance of any stationary strategy, each solved on its own."""
    start, top, bottom, u = game(initial_balance, goal, max_loss, unit)
    cap = math.inf if table_max is None else cents(table_max)
    balances = list(range(bottom, top))
    choices = [[k * u for k in range(1, (b - bottom) // u + 1) if k * u <= cap] or [0]
               for b in balances]
    index = {b: i for i, b in enumerate(balances)}
    best = 0.0
    for stakes in itertools.product(*choices):
        a = numpy.eye(len(balances))
        rhs = numpy.zeros(len(balances))
        for i, (b, s) in enumerate(zip(balances, stakes)):
            if s == 0:
                continue
            moves = [(b + s, 18), (b - s, 18 if la_partage else 19)]
            if la_partage:
                moves.append((b - s + s // 2, 1))
            for to, weight in moves:
                if to >= top:
                    rhs[i] += weight / 37
                else:
                    a[i, index[to]] -= weight / 37
        best = max(best, numpy.linalg.solve(a, rhs)[index[start]])
    return best


@pytest.mark.parametrize("args", [
    (0.08, 0.04, 0.04, True, None, 0.01),   # a stake of 1 cent gets nothing back, 3 cents 1
    (0.08, 0.04, 0.04, False, 0.02, 0.01),
    (0.08, 0.04, 0.04, True, 0.03, 0.01),
    (0.1, 0.05, 0.05, True, None, 0.02),    # the goal is 0.15000000000000002: 16 cents
    (0.1, 0.045, 0.05, False, 0.03, 0.01),
])
def test_the_best_agrees_with_every_strategy(args):
    initial_balance, goal, max_loss, la_partage, table_max, unit = args
    best = Tervik_Odds.best_possible(initial_balance, goal, max_loss, la_partage=la_partage,
                                     table_max=table_max, unit=unit)
    assert best.probability == pytest.approx(every_strategy(*args), abs=1e-12)
    assert best.error_bound < 1e-15


@pytest.mark.parametrize("args", [
    (1, 20, 10, 10, False, None),
    (0.5, 20, 10, 10, True, None),
    (1, 20, 30, 2, False, 3),
    (1, 20, 30, 1, True, 3),
    (0.1, 5, 2, 3, True, 0.9),
    (2, 30, 14, 20, False, 18),
])
def test_no_strategy_beats_the_best(args):
    base_unit, initial_balance, goal, max_loss, la_partage, table_max = args
    best = Tervik_Odds.best_possible(initial_balance, goal, max_loss, la_partage=la_partage,
                                     table_max=table_max)
    tervik = Tervik_Odds.solve(base_unit, initial_balance, goal, max_loss, la_partage,
                               table_max=table_max)
    assert tervik.probability <= best.probability + best.error_bound + tervik.error_bound
    if not la_partage and table_max is None:
        flat = Tervik_Odds.flat_betting(base_unit, initial_balance, goal, max_loss)
        assert flat <= best.probability + best.error_bound


@pytest.mark.parametrize("options, probability, first_stake", [
    ({"goal": 0}, 1.0, None),           # the goal is met: nothing to stake
    ({"max_loss": 0.005}, 0.0, None),   # not a cent to stake
    ({"table_max": 0.001}, 0.0, None),  # ... at this table
    ({"table_max": math.nan}, 0.0, None),
    ({"unit": 5}, 18 / 37, 5),          # one spin, with an int stake for int amounts
    ({"unit": 5.0}, 18 / 37, 5.0),
])
def test_games_decided_before_any_stake_or_in_one(options, probability, first_stake):
    best = Tervik_Odds.best_possible(**{"initial_balance": 10, "goal": 5, "max_loss": 5, **options})
    assert best.probability == pytest.approx(probability, abs=1e-16)
    assert best.first_stake == first_stake and type(best.first_stake) is type(first_stake)


def banded_solve(a, rhs, width):
    """Solves a x = rhs for a with no entry more than `width` off its
    diagonal, by elimination without pivoting (a is diagonally dominant):
    numpy's own solve runs on threads that a loaded machine makes slow."""
    a, rhs, n = a.copy(), rhs.copy(), len(rhs)
    for c in range(n):
        end = min(n, c + width + 1)
        f = a[c + 1:end, c] / a[c, c]
        a[c + 1:end, c:end] -= numpy.outer(f, a[c, c:end])
        rhs[c + 1:end] -= f * rhs[c]
    x = numpy.zeros(n)
    for c in reversed(range(n)):
        end = min(n, c + width + 1)
        x[c] = (rhs[c] - a[c, c + 1:end].dot(x[c + 1:end])) / a[c, c]
    return x


def policy_iteration(initial_balance, goal, max_loss, la_partage, table_max, unit):
    """The best chance by policy iteration on dense matrices, every stake
    tried at every balance: the optimum, and the chance after each stake at
    the start under the optimal values."""
    start, top, bottom, u = game(initial_balance, goal, max_loss, unit)
    n = top - bottom
    most = min(n - 1, math.inf if table_max is None else cents(table_max)) // u
    balance = numpy.arange(n)[:, None]
    stake = numpy.arange(1, most + 1)[None, :] * u  # cents, beside every balance
    allowed = stake <= balance
    # Each move: where the stakes lead from each balance (n from the goal on), in 37ths.
    moves = [(balance + stake, 18), (balance - stake, 18 if la_partage else 19)]
    if la_partage:
        moves.append((balance - stake + stake // 2, 1))
    moves = [(numpy.clip(to, 0, n), w) for to, w in moves]
    rows = numpy.arange(n)

    def after(v):
        full = numpy.append(v, 1.0)
        return numpy.where(allowed, sum(w * full[to] for to, w in moves) / 37, -numpy.inf)

    policy = numpy.minimum(allowed.sum(1), -(-(n - rows) // u)) - 1  # bold play; -1: no stake
    while True:
        a, rhs = numpy.eye(n), numpy.zeros(n)
        bets = rows[policy >= 0]
        for to, w in moves:
            goes = to[bets, policy[bets]]
            numpy.add.at(rhs, bets[goes == n], w / 37)
            numpy.add.at(a, (bets[goes < n], goes[goes < n]), -w / 37)
        v = banded_solve(a, rhs, most * u)
        chances = after(v)
        held = chances[bets, policy[bets]]
        better = bets[chances[bets].max(1) > held + 1e-13]
        if len(better) == 0:
            return v[start - bottom], dict(zip(stake[0], chances[start - bottom]))
        policy[better] = chances[better].argmax(1)


@pytest.mark.parametrize("args", [
    (3, 2, 3, True, 0.3, 0.01),       # long games: the sweeps do not settle them
    (3, 2, 2.97, True, 0.3, 0.01),
    (3, 2, 2.97, False, 0.3, 0.01),
    (2.5, 1.5, 2.03, False, 0.45, 0.01),
    (5, 3, 4, True, 0.5, 0.1),        # refunds of 5 cents: two balances a unit
    (4, 2.05, 3.1, True, None, 0.05),
    (2, 2, 2.01, True, None, 0.01),
    (25, 20.5, 20.55, False, 0.3, 0.01),  # 4,105 balances: the threads share the work out
    (25, 20.5, 20.55, True, 0.3, 0.01),
])
def test_the_best_agrees_with_policy_iteration_on_every_stake(args):
    initial_balance, goal, max_loss, la_partage, table_max, unit = args
    best = Tervik_Odds.best_possible(initial_balance, goal, max_loss, la_partage=la_partage,
                                     table_max=table_max, unit=unit)
    optimum, first = policy_iteration(*args)
    assert best.probability == pytest.approx(optimum, abs=1e-12)
    assert first[cents(best.first_stake)] == pytest.approx(optimum, abs=1e-12)
    assert best.error_bound < 1e-15


def test_without_room_for_band_factors_the_sweeps_go_on_to_the_same_chance():
    # Stakes of at most 0.5 make a long game: its factors take 1.6 MB.
    game = dict(initial_balance=20, goal=10, max_loss=10, la_partage=True, table_max=0.5)
    roomy = Tervik_Odds.best_possible(**game)
    lean = Tervik_Odds.best_possible(**game, max_memory=1 << 20)
    assert lean.probability == pytest.approx(roomy.probability,
                                             abs=roomy.error_bound + lean.error_bound)
    assert max(roomy.error_bound, lean.error_bound) < 1e-15


# ---- flat betting ---------------------------------------------------------------

def gamblers_ruin(losses, wins):
    r = Fraction(19, 18)
    return (r ** losses - 1) / (r ** (losses + wins) - 1)


@pytest.mark.parametrize("args, losses, wins", [
    ((1, 20, 5, 3), 3, 5),
    ((1, 20, 5.5, 3.5), 3, 6),         # the stop tests of the run, not the rounded amounts
    ((0.01, 100, 50, 50), 5000, 5000),  # r ** 10000 is far beyond a double
    ((0.1, 0.1, 0.2, 0.3), 2, 3),       # 0.3 falls short of 0.1 + 0.2
    ((25, 100, 1000, 99), 3, 40),
])
def test_flat_betting_is_the_gamblers_ruin(args, losses, wins):
    assert Tervik_Odds.flat_betting(*args) == pytest.approx(
        float(gamblers_ruin(losses, wins)), rel=1e-14)


def test_flat_betting_matches_the_progression_where_it_never_climbs():
    # Three losses in a row end the run before the stake could triple.
    args = (1, 20, 1, 3)
    assert Tervik_Odds.flat_betting(*args) == pytest.approx(
        Tervik_Odds.solve(*args).probability, abs=1e-15)
    assert Tervik_Odds.flat_betting(1, 20, 0, 5) == 1.0
    assert Tervik_Odds.flat_betting(6, 20, 5, 5) == 0.0


# ---- refusals ---------------------------------------------------------------------

@pytest.mark.parametrize("call, error, text", [
    (lambda: Tervik_Odds.best_possible(10, 5, 5, unit=0.005), ValueError, "whole number of cents"),
    (lambda: Tervik_Odds.best_possible(10, 5, 5, unit=0), ValueError, "whole number of cents"),
    (lambda: Tervik_Odds.best_possible(10, "5", 5), TypeError, "goal must be an int or a float"),
    (lambda: Tervik_Odds.best_possible(10, 5, 5, table_max="9"), TypeError, "table_max must be"),
    (lambda: Tervik_Odds.best_possible(100, 50, 50, max_states=1000),
     Tervik_Odds.TooManyStatesError, r"more than 1000 states \(up to about 10000\)"),
    (lambda: Tervik_Odds.best_possible(100, 50, 50, max_memory=1 << 16),
     Tervik_Odds.TooManyStatesError,
     r"10000 states takes more than \d+ KiB, more than max_memory allows \(64 KiB\)"),
    (lambda: Tervik_Odds.flat_betting(0, 20, 5, 5), ValueError, "greater than 0"),
])
def test_refused_games(call, error, text):
    with pytest.raises(error, match=text):
        call()


# Budgets from well below the least that serves to well above where the
# search's extras fit: the room a budget leaves decides what the search takes
# besides what it cannot do without, and a budget with more room never does
# worse than one with less.
@pytest.mark.parametrize("game, budgets", [
    (dict(initial_balance=1, goal=1, max_loss=1, la_partage=True),
     range(196 << 10, 256 << 10, 1 << 10)),
    (dict(initial_balance=10, goal=10, max_loss=10, table_max=3),
     range(344 << 10, 528 << 10, 8 << 10)),
    (dict(initial_balance=10, goal=10, max_loss=10, table_max=3, la_partage=True),
     range(344 << 10, 528 << 10, 8 << 10)),
])
def test_a_budget_that_serves_serves_above_it_alike(game, budgets):
    served = None
    for budget in budgets:
        try:
            best = Tervik_Odds.best_possible(**game, max_memory=budget)
        except Tervik_Odds.TooManyStatesError:
            assert served is None, f"refused on {budget} bytes, served on {served[0]}"
            continue
        answer = (best.probability.hex(), best.first_stake)
        served = served or (budget, answer)
        assert answer == served[1], f"on {budget} bytes"
    assert served is not None and served[0] > budgets[0]
