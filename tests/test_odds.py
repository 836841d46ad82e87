"""The exact odds of a run: worked cases, an independent enumeration, the
engine's own simulator, the errors, the surface."""

import _thread
import contextlib
import inspect
import math
import os
import random
import re
import signal
import subprocess
import sys
import threading
from decimal import Decimal
from fractions import Fraction

import pytest

import endless
import fake_time
import lean_host
import Tervik
import Tervik_Odds
from pymodel import after_win

P, Q, Z = 18 / 37, 19 / 37, 1 / 37


# ---- worked by hand -------------------------------------------------------

@pytest.mark.parametrize("args, probability, spins, finals", [
    # one spin: a win reaches 21, a loss leaves 19 under the floor of 20
    ((1, 20, 1, 1), P, 1, {19: Q, 21: P}),
    # a loss at 19 still bets, and a win there returns to the start
    ((1, 20, 1, 2), P / (1 - Q * P), (1 + Q) / (1 - Q * P),
     {18: Q * Q / (1 - Q * P), 21: P / (1 - Q * P)}),
    # no spin at all: the goal already met, the first stake not covered
    ((1, 20, 0, 5), 1.0, 0, {20: 1.0}),
    ((6, 20, 5, 5), 0.0, 0, {20: 1.0}),
    # la partage: a zero gives back half of 1, and 19.5 is under the floor
    ((1, 20, 1, 1, True), P, 1, {19.0: P, 19.5: Z, 21.0: P}),
])
def test_worked_cases(args, probability, spins, finals):
    odds = Tervik_Odds.solve(*args)
    assert odds.probability == pytest.approx(probability, abs=1e-15)
    assert odds.expected_spins == pytest.approx(spins, rel=1e-14)
    assert list(odds.final_balances) == list(finals)
    for balance, chance in finals.items():
        assert odds.final_balances[balance] == pytest.approx(chance, abs=1e-15)
    mean = sum(b * c for b, c in finals.items())
    assert odds.expected_final_balance == pytest.approx(mean, rel=1e-14)
    assert odds.error_bound <= 1e-12


def test_integer_runs_end_on_ints_and_float_runs_on_floats():
    assert all(type(b) is int for b in Tervik_Odds.solve(1, 20, 3, 5).final_balances)
    assert all(type(b) is float for b in Tervik_Odds.solve(1.0, 20, 3, 5).final_balances)


# ---- against every spin sequence --------------------------------------------

def live_label(balance, bet, initial_balance, goal, max_loss, table_max):
    """The live run's result tests, in their order."""
    if balance >= initial_balance + goal:
        return "Won"
    if balance < initial_balance - max_loss + bet and balance != initial_balance:
        return "Lost"
    if table_max is not None and bet > table_max:
        return "Table Limit"
    return "Tied"


def enumerate_runs(base_unit, initial_balance, goal, max_loss, la_partage, table_max=None,
                   spins=3000):
    """Every spin sequence of the run, in the interpreter's own numbers,
    merged where two reach the same balance and counter: the chance of each
    (final balance, label, above the initial balance), and the chance still
    running at the end."""
    live = {(round(initial_balance, 2), 0): 1.0}
    ends = {}
    for _ in range(spins):
        following = {}
        for (balance, counter), chance in live.items():
            bet = round(3 ** (counter // 4) * base_unit, 2)
            if not (balance < initial_balance + goal
                    and balance >= initial_balance - max_loss + bet
                    and (table_max is None or bet <= table_max)):
                end = (round(balance, 2),
                       live_label(balance, bet, initial_balance, goal, max_loss, table_max),
                       balance > initial_balance)
                ends[end] = ends.get(end, 0.0) + chance
                continue
            staked = round(balance - bet, 2)
            moves = [(round(staked + 2 * bet, 2), after_win(counter), P)]
            if la_partage:
                moves.append((staked, counter + 1, P))
                moves.append((staked + round(0.5 * bet, 2), counter + 1, Z))
            else:
                moves.append((staked, counter + 1, Q))
            for state in moves:
                key = state[:2]
                following[key] = following.get(key, 0.0) + chance * state[2]
        live = following
        if sum(live.values()) < 1e-15:
            break
    return ends, sum(live.values())


@pytest.mark.parametrize("args", [
    (1, 20, 5, 10, False),
    (0.125, 2.5, 0.75, 1.3, False),  # stakes 0.12, 0.38, 1.12: ties judged on the float
    (0.1, 0.1, 0.2, 0.3, False),     # the goal is 0.30000000000000004, so 0.3 falls short
    (0.005, 0.1, 0.05, 0.1, False),  # stakes 0.01, 0.01, 0.04: not three times each other
    (5, 20, 10, 15, True),           # an int stake of 5 gives back 2.5
    (0.25, 2, 1, 1.5, True),         # 0.25 gives back 0.12
    (0.1, 0.1, 0.1, 0.7, True),      # unrounded refunds stop where their cents would bet
    (0.1, 0.05, 0.1, 0.7, True),     # ... and bet where their cents would stop
])
def test_agrees_with_every_spin_sequence(args):
    ends, running = enumerate_runs(*args)
    assert running < 1e-14
    odds = Tervik_Odds.solve(*args)
    reached = sum(c for (_, label, _), c in ends.items() if label == "Won")
    assert odds.probability == pytest.approx(reached, abs=1e-12)
    finals = {}
    for (balance, _, _), chance in ends.items():
        finals[balance] = finals.get(balance, 0.0) + chance
    assert sorted(odds.final_balances) == sorted(finals)
    for balance, chance in finals.items():
        assert odds.final_balances[balance] == pytest.approx(chance, abs=1e-12)


@pytest.mark.parametrize("args", [
    (1, 20, 30, 2, False, 3),          # all four labels: a stake of 9 is above the maximum
    (1, 20, 30, 1, True, 3),           # ... and with refunds
    (0.5, 20.005, 15, 1, False, 2),    # a balance never equals 20.005: no "Tied"
    (0.1, 0.1, 0.1, 0.7, True, 0.3),   # unrounded refunds, and ties, judged on the float
    (0.1, 0.3, 0.3, 0.2, False, 0.2),  # 0.1 + 0.2 is not 0.3: balances of 0.3 are not tied
    (1, 20, 30, 2, False, 2.5),
    (6, 20, 5, 5, False, 9),           # no spin: the first stake is not covered, "Tied"
    (6, 20, 5, 5, False, 5.99),        # ... and above the maximum, "Table Limit"
    (1, 20, 5, 10, False, math.inf),
])
def test_labels_agree_with_every_spin_sequence(args):
    ends, running = enumerate_runs(*args[:5], table_max=args[5])
    assert running < 1e-14
    odds = Tervik_Odds.solve(*args[:5], table_max=args[5])
    labels = {label: 0.0 for label in ("Won", "Lost", "Table Limit", "Tied")}
    for (_, label, _), chance in ends.items():
        labels[label] += chance
    assert list(odds.outcomes) == list(labels)
    for label, chance in labels.items():
        assert odds.outcomes[label] == pytest.approx(chance, abs=1e-12)
    assert sum(odds.outcomes.values()) == pytest.approx(1, abs=odds.error_bound)
    assert odds.probability == odds.outcomes["Won"]
    above = sum(c for (_, _, above), c in ends.items() if above)
    assert odds.profit_probability == pytest.approx(above, abs=1e-12)
    assert odds.expected_duration(30) == pytest.approx(30 * odds.expected_spins)


# ---- against the engine's simulator -----------------------------------------

@pytest.mark.parametrize("args", [(1, 20, 3, 5), (1, 10, 2, 7), (0.25, 5, 0.5, 1.5),
                                  (0.1, 0.1, 0.2, 0.3), (1, 100, 50, 50), (0.5, 50, 10, 25),
                                  (2.5, 200.0, 75.5, 100.25)])
def test_simulator_lands_within_four_and_a_half_standard_errors(args):
    random.seed(20240607)
    batches = 200  # of the percentage's 1000 simulator runs each
    runs = batches * 1000
    successes = sum(round(Tervik.Tervik_Percentage(*args, None, True) * 10)
                    for _ in range(batches))
    share = successes / runs
    p = Tervik_Odds.solve(*args).probability
    assert abs(share - p) <= 4.5 * math.sqrt(p * (1 - p) / runs)


def test_live_runs_land_within_four_and_a_half_standard_errors_of_each_label(monkeypatch):
    # A stake of 9 is above the table maximum, and a la partage table.
    base_unit, balance, goal, max_loss, table_max = 1, 20, 30, 1, 3
    host = lean_host.velbrin(20240607, table_max, la_partage_tables=["Table 1"])
    monkeypatch.setattr(Tervik, "Velbrin", host)
    monkeypatch.setattr(Tervik, "time", fake_time)
    runs = 20_000
    for _ in range(runs):
        Tervik.Tervik_Strategy("Casino", "Table 1", "EUR", base_unit, balance, goal, max_loss,
                               "red", "player@example.com", "v2", False)
    odds = Tervik_Odds.solve(base_unit, balance, goal, max_loss, la_partage=True,
                             table_max=table_max)
    assert all(chance > 0.004 for chance in odds.outcomes.values())
    for label, p in odds.outcomes.items():
        share = host.labels.count(label) / runs
        assert abs(share - p) <= 4.5 * math.sqrt(p * (1 - p) / runs), label


# ---- errors -------------------------------------------------------------------

def test_too_many_states_says_how_many():
    with pytest.raises(Tervik_Odds.TooManyStatesError,
                       match=r"more than 100 states \(up to about \d+\)"):
        Tervik_Odds.solve(0.1, 100, 50, 50, max_states=100)
    with pytest.raises(Tervik_Odds.TooManyStatesError,
                       match=r"18164 states takes more than [\d.]+ MiB"):
        Tervik_Odds.solve(0.1, 100, 50, 50, max_memory=1 << 20)
    assert issubclass(Tervik_Odds.TooManyStatesError, Tervik_Odds.UnsolvableError)
    assert issubclass(Tervik_Odds.UnsolvableError, ValueError)


# The peak resident growth over one solve, in a fresh process, and its odds.
SOLVED_GROWTH = """
import resource, sys, Tervik_Odds
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = peak()
odds = Tervik_Odds.solve(*ARGS)
print(peak() - before, repr(odds.probability), repr(odds.error_bound))
"""


def test_a_small_la_partage_chance_is_solved_within_max_memory():
    # A chance of 3.2e-4, refined until its bound is relative within 8 MiB,
    # which the complete factors, with their dense final block, would pass.
    pytest.importorskip("resource")
    args = (1, 10, 500, 3, True)
    code = SOLVED_GROWTH.replace("ARGS", repr(args + (10**6, 8 << 20)))
    out = subprocess.run([sys.executable, "-c", code],
                         capture_output=True, text=True, check=True).stdout
    growth, probability, bound = out.split()
    assert int(growth) < (8 << 20) + (2 << 20)
    complete = Tervik_Odds.solve(*args)
    assert abs(float(probability) - complete.probability) <= float(bound) + complete.error_bound
    with pytest.raises(Tervik_Odds.TooManyStatesError,
                       match=r"19595 states takes more than [\d.]+ MiB"):
        Tervik_Odds.solve(*args, max_memory=4 << 20)


@pytest.mark.parametrize("args, limit, exact", [
    # complete factors at the default limit, the iterative solve under a limit they pass
    ((0.02, 100, 50, 50), 40 << 20, None),
    # stakes that are not multiples of each other: the finer incomplete
    # factors drop more in the rows the budget would not hold at their drop
    ((0.025, 30, 15, 15), 20 << 20, None),
    # la partage: the iterative solve against the complete factors' chances
    ((0.2, 100, 50, 50, True), 1 << 30, 0.21812496041770843),
    ((0.1, 100, 50, 50, True), 1 << 30, 0.15256165996082202),
])
def test_the_iterative_solve_agrees_with_the_complete_factors(args, limit, exact):
    iterative = Tervik_Odds.solve(*args, max_memory=limit)
    assert iterative.error_bound <= 1e-14
    if exact is not None:
        assert abs(iterative.probability - exact) <= iterative.error_bound + 1e-15
        return
    complete = Tervik_Odds.solve(*args)
    within = iterative.error_bound + complete.error_bound
    assert iterative.final_balances.keys() == complete.final_balances.keys()
    for balance, chance in complete.final_balances.items():
        assert abs(iterative.final_balances[balance] - chance) <= within
    assert iterative.expected_spins == pytest.approx(complete.expected_spins, rel=1e-9)
    assert iterative.probability != complete.probability  # another path, not the same sums


def test_a_chance_below_the_bound_says_so():
    # The complete factors give a chance of 5.4e-24 to its digits; within a
    # budget they pass, the iterative solve gives 0 within its bound of 9e-16.
    complete = Tervik_Odds.solve(0.1, 100, 400, 50)
    iterative = Tervik_Odds.solve(0.1, 100, 400, 50, max_memory=32 << 20)
    assert 5e-24 < complete.probability < 6e-24 and not complete.below_bound
    assert iterative.probability < iterative.error_bound and iterative.below_bound
    assert abs(iterative.probability - complete.probability) <= iterative.error_bound
    assert not Tervik_Odds.solve(1, 100, 50, 50).below_bound



def exact_chance(base_unit, initial_balance, goal, max_loss, la_partage, table_max=None):
    """The chance of reaching the goal in exact rationals: the run's states
    found from its start in the interpreter's own numbers, and the chance
    from each by elimination in (balance, counter) order."""
    P, Q, Z = Fraction(18, 37), Fraction(19, 37), Fraction(1, 37)
    def moves(balance, counter):
        bet = round(3 ** (counter // 4) * base_unit, 2)
        if not (balance < initial_balance + goal and balance >= initial_balance - max_loss + bet
                and (table_max is None or bet <= table_max)):
            return None
        staked = round(balance - bet, 2)
        out = [((round(staked + 2 * bet, 2), after_win(counter)), P)]
        if la_partage:
            return out + [((staked, counter + 1), P),
                          ((staked + round(0.5 * bet, 2), counter + 1), Z)]
        return out + [((staked, counter + 1), Q)]
    start = (round(initial_balance, 2), 0)
    found, todo = {}, [start]
    while todo:
        state = todo.pop()
        if state not in found:
            found[state] = moves(*state)
            todo += [to for to, _ in found[state] or ()]
    order = sorted(state for state, out in found.items() if out is not None)
    # Row s: h(s) - sum of c h(t) over the moves on = "=", the chance of a
    # move to the goal; users[t], the rows that hold t.
    rows, users = {}, {}
    for state in order:
        row = {state: Fraction(1), "=": Fraction(0)}
        for to, c in found[state]:
            if found[to] is not None:
                row[to] = row.get(to, 0) - c
            elif to[0] >= initial_balance + goal:
                row["="] += c
        rows[state] = row
        for t in row:
            users.setdefault(t, set()).add(state)
    for k in order:
        pivot = rows[k].pop(k)
        rows[k] = {t: c / pivot for t, c in rows[k].items()}
        for i in [i for i in users[k] if i > k]:
            f = rows[i].pop(k)
            for t, c in rows[k].items():
                users.setdefault(t, set()).add(i)
                rows[i][t] = rows[i].get(t, 0) - f * c
    h = {}
    for k in reversed(order):
        h[k] = rows[k]["="] - sum(c * h[t] for t, c in rows[k].items() if t != "=")
    return h[start]


@pytest.mark.parametrize("args", [
    (1, 10, 80, 3, True, 1),              # stakes of 1 only: 4.7e-8
    (0.01, 0.1, 1.2, 0.03, True, 0.03),   # 0.01 and 0.03, an odd half cent back: 3.9e-4
])
def test_a_small_la_partage_chance_has_a_relative_bound(args):
    odds = Tervik_Odds.solve(*args[:5], table_max=args[5])
    exact = exact_chance(*args)
    assert odds.probability < 1e-3 and not odds.below_bound
    assert odds.probability_bound <= 1e-12 * odds.probability
    assert odds.probability_bound <= odds.error_bound
    assert abs(Fraction(odds.probability) - exact) <= odds.probability_bound


def test_a_la_partage_chance_too_small_for_a_relative_bound_is_solved_again():
    # With stakes of at most 9 a goal of +2000 has a chance of 1.6e-21, and
    # rounding leaves 1e-26 of the residual, too much for twelve digits: the
    # complete factors solve the run again where they fit, and where they
    # do not the iterative result stands, five digits proven.
    pytest.importorskip("resource")
    args = (1, 100, 2000, 50, True, 10**6, 16 << 20, 9)
    out = subprocess.run([sys.executable, "-c", SOLVED_GROWTH.replace("ARGS", repr(args))],
                         capture_output=True, text=True, check=True).stdout
    growth, probability, _ = out.split()
    assert int(growth) < (16 << 20) + (2 << 20)
    iterative = Tervik_Odds.solve(*args)
    complete = Tervik_Odds.solve(*args[:5], table_max=9)
    assert 1.6e-21 < complete.probability < 1.7e-21 and not complete.below_bound
    assert float(probability) == iterative.probability and not iterative.below_bound
    assert (1e-12 * iterative.probability < iterative.probability_bound
            < 1e-5 * iterative.probability)
    assert abs(iterative.probability - complete.probability) <= iterative.probability_bound
    # A chance of 1.4e-45, where the complete factors do not fit, has no
    # digit proven at all.
    tiny = Tervik_Odds.solve(1, 200, 2000, 100, True, table_max=1, max_memory=4 << 20)
    assert tiny.probability < tiny.probability_bound and tiny.below_bound

# The peak resident growth over one refused solve, in a fresh process.
REFUSED_GROWTH = """
import resource, sys, Tervik_Odds
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = peak()
try:
    Tervik_Odds.solve(*ARGS)
except Tervik_Odds.TooManyStatesError as e:
    print(peak() - before, e)
"""


@pytest.mark.parametrize("args, limit", [
    # a huge max_loss: hundreds of billions of states at most
    ((1, 10, 3, 2**33, False, 4_000_000, 1 << 20), 1 << 20),
    ((1, 10, 3, 2**33, False, 2_000_000_000, 24 << 20), 24 << 20),
    ((0.05, 100, 50, 50, True, 4_000_000, 8 << 20), 8 << 20),  # refused in the factors
    # refused in the incomplete factors, built while the count of the complete ones runs
    ((0.02, 100, 50, 50, False, 4_000_000, 24 << 20), 24 << 20),
])
def test_a_refused_solve_stays_within_max_memory(args, limit):
    pytest.importorskip("resource")
    out = subprocess.run([sys.executable, "-c", REFUSED_GROWTH.replace("ARGS", repr(args))],
                         capture_output=True, text=True, check=True).stdout
    growth, text = out.split(" ", 1)
    assert "more than max_memory allows" in text
    assert int(growth) < limit + (2 << 20)


OUT_OF_MEMORY = """
import resource, Tervik_Odds
with open("/proc/self/statm") as f:
    mapped = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (mapped + (64 << 20), resource.RLIM_INFINITY))
try:
    Tervik_Odds.solve(0.01, 100, 50, 50)  # some 290 MiB
except Exception as error:
    print(type(error).__name__)
"""


def test_memory_that_runs_out_is_a_memory_error():
    pytest.importorskip("resource")
    if not os.path.exists("/proc/self/statm"):
        pytest.skip("needs /proc")
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer ends the process where new would throw")
    out = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True,
                         check=True).stdout
    assert out == "MemoryError\n"


@pytest.mark.parametrize("args, error, text", [
    ((Decimal(1), 20, 3, 5), TypeError, "base_unit must be an int or a float, not decimal.Decimal"),
    ((1, 20, "3", 5), TypeError, "goal must be an int or a float, not str"),
    ((1, 20, 3, math.inf), ValueError, "max_loss must be finite, not inf"),
    ((0, 20, 3, 5), ValueError, "base_unit must be greater than 0"),
    ((1, 1e15, 3, 5), Tervik_Odds.UnsolvableError, "cannot be solved exactly"),
    ((1, 20, 3, 5, False, 0), ValueError, "max_states must be between"),
    ((1, 20, 3, 5, False, 10, 1 << 20, "9"), TypeError,
     "table_max must be None, an int or a float, not str"),
    # a small max_memory is shown in the unit it is at least one of
    ((0.01, 10, 5, 5, False, 4_000_000, 500), Tervik_Odds.TooManyStatesError,
     "more than max_memory allows (500 bytes) to find"),
    ((0.01, 10, 5, 5, False, 4_000_000, 3000), Tervik_Odds.TooManyStatesError,
     "more than max_memory allows (2.9 KiB) to find"),
    ((0.01, 100, 50, 50, False, 4_000_000, 3 << 19), Tervik_Odds.TooManyStatesError,
     "more than max_memory allows (1.5 MiB)"),
])
def test_refused_settings(args, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(").replace(")", r"\)")):
        Tervik_Odds.solve(*args)


@pytest.mark.parametrize("base_unit, initial_balance, message", [
    *(refused for refused in endless.REFUSED if not isinstance(refused[0], Decimal)),
    (1e-30, 20, endless.ROUNDS),
    (0.001, 100, endless.ROUNDS),
])
def test_refuses_what_the_engine_refuses(base_unit, initial_balance, message):
    """In the engine's words, before the state search: max_states=1 would refuse it."""
    with pytest.raises(ValueError) as engine:
        Tervik.Tervik_Simulator(base_unit, initial_balance, 50, 50)
    assert str(engine.value) == message
    for refused in (lambda: Tervik_Odds.solve(base_unit, initial_balance, 50, 50, max_states=1),
                    lambda: Tervik_Odds.flat_betting(base_unit, initial_balance, 50, 50),
                    lambda: Tervik_Odds.flat_betting_odds(base_unit, initial_balance, 50, 50),
                    lambda: Tervik_Odds.duration(base_unit, initial_balance, 50, 50, max_states=1)):
        with pytest.raises(ValueError) as odds:
            refused()
        assert type(odds.value) is ValueError and str(odds.value) == message


@contextlib.contextmanager
def under_way(function):
    """Tells of a frame whether it is the one of `function`, inside the native
    call that function makes: the call has begun and not returned, as the
    monitoring events around it mark, and no Python code of the frame's runs.
    A signal handler is given that frame only from inside the call, where the
    native code looks at signals; another thread sees it so only while the
    native code has let the interpreter lock go."""
    marks = set()
    tool, events = sys.monitoring.PROFILER_ID, sys.monitoring.events
    sys.monitoring.use_tool_id(tool, "under_way")
    try:
        sys.monitoring.register_callback(tool, events.CALL, lambda *event: marks.add("start"))
        for event in (events.C_RETURN, events.C_RAISE):
            sys.monitoring.register_callback(tool, event, lambda *event: marks.add("end"))
        sys.monitoring.set_local_events(tool, function.__code__,
                                        events.CALL | events.C_RETURN | events.C_RAISE)
        yield lambda frame: frame.f_code is function.__code__ and marks == {"start"}
    finally:
        sys.monitoring.set_local_events(tool, function.__code__, 0)
        sys.monitoring.free_tool_id(tool)


# A run's ends, built outside the call that under_way watches: that call must be
# the only one its lambda makes.
HUNDRED_ENDS = {i / 100: 0.01 for i in range(100)}


@pytest.mark.parametrize("long_work", [
    lambda: Tervik_Odds.solve(0.01, 100, 50, 50),
    lambda: Tervik_Odds.best_possible(1000, 500, 500),
    lambda: Tervik_Odds.duration(0.01, 100, 50, 50),
    lambda: Tervik_Odds.repeated_runs(HUNDRED_ENDS, 0, 3000),
])
def test_an_interrupt_ends_a_long_solve(long_work):
    """Ctrl-C, pressed by another thread once it sees the solve under way, and
    taken only inside the solve: so the solve must let that thread run, and
    look at signals itself."""
    taken = threading.Event()
    main = threading.main_thread().ident
    with under_way(long_work) as inside:
        def on_interrupt(signum, frame):
            if inside(frame) and not taken.is_set():
                taken.set()
                raise KeyboardInterrupt

        def user_presses_ctrl_c():
            while not taken.wait(0.001):
                if inside(sys._current_frames()[main]):
                    _thread.interrupt_main()

        previous = signal.signal(signal.SIGINT, on_interrupt)
        thread = threading.Thread(target=user_presses_ctrl_c)
        thread.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                long_work()
        finally:
            taken.set()
            thread.join()
            signal.signal(signal.SIGINT, previous)
    assert Tervik_Odds.solve(1, 20, 1, 1).states == 1


# ---- surface --------------------------------------------------------------------

def test_signature_and_documentation():
    assert str(inspect.signature(Tervik_Odds.solve)) == (
        "(base_unit, initial_balance, goal, max_loss, la_partage=False, "
        "max_states=4000000, max_memory=1073741824, table_max=None)")
    assert str(inspect.signature(Tervik_Odds.Odds.expected_duration)) == (
        "(self, seconds_per_spin, /)")
    assert str(inspect.signature(Tervik_Odds.best_possible)) == (
        "(initial_balance, goal, max_loss, la_partage=False, table_max=None, unit=0.01, "
        "max_states=4000000, max_memory=1073741824, live_refunds=False)")
    assert str(inspect.signature(Tervik_Odds.flat_betting)) == (
        "(base_unit, initial_balance, goal, max_loss)")
    assert "error_bound" in Tervik_Odds.best_possible.__doc__
    assert Tervik_Odds.BestPlay.first_stake.__doc__
    assert "error_bound" in Tervik_Odds.solve.__doc__
    assert Tervik_Odds.Odds.probability.__doc__
    for result_type in (Tervik_Odds.Odds, Tervik_Odds.BestPlay):
        with pytest.raises(TypeError):
            result_type()


@pytest.mark.parametrize("function, args", [
    (Tervik_Odds.solve, (0.5, 20, 3, 5)),
    (Tervik_Odds.best_possible, (20, 3, 5)),
])
def test_the_signatures_defaults_are_the_defaults(function, args):
    """Each parameter left out takes the default its signature shows (the stub's, by stubtest)."""
    defaults = {name: parameter.default
                for name, parameter in inspect.signature(function).parameters.items()
                if parameter.default is not parameter.empty}
    assert repr(function(*args)) == repr(function(*args, **defaults))


# Python defs of the module's signatures: the binding refuses what they refuse, in their words.
def solve(base_unit, initial_balance, goal, max_loss, la_partage=False, max_states=4000000,
          max_memory=1073741824, table_max=None):
    pass


def best_possible(initial_balance, goal, max_loss, la_partage=False, table_max=None, unit=0.01,
                  max_states=4000000, max_memory=1073741824, live_refunds=False):
    pass


def flat_betting(base_unit, initial_balance, goal, max_loss):
    pass


@pytest.mark.parametrize("name, args, kwargs", [
    ("solve", (1, 20, 3), {}),
    ("solve", (), {"goal": 3}),
    ("solve", tuple(range(9)), {}),
    ("solve", (1, 20, 3, 5, False), {"la_partage": True}),
    ("solve", (1, 20, 3, 5), {"max_state": 10}),
    ("best_possible", (20,), {}),
    ("best_possible", tuple(range(10)), {}),
    ("best_possible", (20, 3, 5), {"initial_balance": 20}),
    ("flat_betting", (1, 20, 3, 5, 6), {}),
    ("flat_betting", (1, 20, 3), {"x": 1}),
])
def test_binding_errors_match_a_python_def(name, args, kwargs):
    with pytest.raises(TypeError) as expected:
        globals()[name](*args, **kwargs)
    with pytest.raises(TypeError) as got:
        getattr(Tervik_Odds, name)(*args, **kwargs)
    assert str(got.value) == str(expected.value)


class Untruthful:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


@pytest.mark.parametrize("limits, error, text", [
    ({"la_partage": Untruthful()}, ZeroDivisionError, "no truth"),
    ({"max_states": 10.0}, TypeError, "'float' object cannot be interpreted as an integer"),
    ({"max_memory": 1 << 70}, OverflowError, "Python int too large to convert to C ssize_t"),
    ({"max_states": 0, "max_memory": "x"}, TypeError, "'str' object cannot be interpreted"),
])
def test_limits_and_flags_convert_as_before(limits, error, text):
    with pytest.raises(error, match=text):
        Tervik_Odds.solve(1, 20, 3, 5, **limits)
    with pytest.raises(error, match=text):
        Tervik_Odds.best_possible(20, 3, 5, **limits)


def test_stubtest():
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "Tervik_Odds"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_imports_no_host_module():
    code = ("import sys, Tervik_Odds; "
            "sys.exit(bool({'Velbrin', 'Live_Graph', 'Tervik'} & set(sys.modules)))")
    assert subprocess.run([sys.executable, "-c", code]).returncode == 0


def test_no_memory_kept_by_solves_or_refusals():
    from test_leaks import growth

    def calls():
        Tervik_Odds.solve(0.25, 2, 1, 1.5, True, table_max=1)
        Tervik_Odds.best_possible(2, 1, 1.5, True, table_max=1)
        Tervik_Odds.flat_betting(0.25, 2, 1, 1.5)
        for args, limits in [((Decimal(1), 20, 3, 5), {}), ((1, 1e15, 3, 5), {}),
                             ((0.1, 100, 50, 50), {"max_states": 100})]:
            with pytest.raises((TypeError, ValueError)):
                Tervik_Odds.solve(*args, **limits)

    assert growth(calls, repeat=200) < 4096


# Each record type's repr, its fields by name ("spins" is len(ended) - 1).
RECORD_REPRS = {
    "Odds": "Odds(probability={probability!r}, outcomes={outcomes!r}, expected_spins="
            "{expected_spins!r}, expected_final_balance={expected_final_balance!r}, states="
            "{states!r}, error_bound={error_bound!r})",
    "BestPlay": "BestPlay(probability={probability!r}, first_stake={first_stake!r}, states="
                "{states!r}, error_bound={error_bound!r})",
    "Duration": "Duration(median={median!r}, spins={spins!r}, states={states!r}, error_bound="
                "{error_bound!r})",
    "RepeatedRuns": "RepeatedRuns(runs={runs!r}, ahead={ahead!r}, expected_total="
                    "{expected_total!r}, error_bound={error_bound!r})",
}


def one_record_each():
    odds = Tervik_Odds.solve(0.25, 2, 1, 1.5, True, table_max=1)
    return [odds, Tervik_Odds.best_possible(2, 1, 1.5, True, table_max=1),
            Tervik_Odds.duration(0.25, 2, 1, 1.5, True, table_max=1),
            Tervik_Odds.repeated_runs(odds.final_balances, 2, 3, odds.error_bound)]


def test_each_record_shows_its_fields_and_lets_them_go():
    records = one_record_each()
    while records:
        record = records.pop()
        name = type(record).__name__
        fields = {field: getattr(record, field) for field in dir(record)
                  if not field.startswith("_") and not callable(getattr(record, field))}
        spins = {"spins": len(fields["ended"]) - 1} if name == "Duration" else {}
        assert repr(record) == RECORD_REPRS[name].format(**fields, **spins)
        # the record lets go of every field it holds (immortal ones count no references)
        held = [value for value in fields.values() if sys.getrefcount(value) < 1 << 29]
        del fields
        counts = [sys.getrefcount(value) for value in held]
        del record
        assert held and [sys.getrefcount(value) for value in held] == [n - 1 for n in counts]


def test_no_memory_kept_by_the_records():
    from test_leaks import growth
    assert growth(one_record_each, repeat=200) < 4096
