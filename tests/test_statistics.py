"""The success percentage and the optimal base unit search."""

import random

import pytest

import Tervik
import Velbrin
import pymodel
from endless import POSITIVE, ROUNDS, TOO_LARGE

PROBABILITY = "Please wait while calculating the probability ...\n"
OPTIMAL = "Please wait while calculating the optimal base unit ...\n"


class Recorder:
    """Stands in for an engine function and answers from a table."""

    def __init__(self, answer):
        self.answer = answer
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)
        return self.answer(*args) if callable(self.answer) else self.answer


@pytest.mark.parametrize("args, expected", [
    ((11, 100, 50, 10), 0.0),     # first stake never covered
    ((1, 100, 0, 10), 100.0),     # goal met at once
    ((1.0, 100.5, -1, 10), 100.0),
])
def test_certain_settings(args, expected):
    result = Tervik.Tervik_Percentage(*args, "user", True)
    assert result == expected and type(result) is float


def test_matches_the_python_model_and_leaves_the_generator_where_it_would():
    for seed in (3, 4):
        random.seed(seed)
        expected = pymodel.percentage(1, 30, 10, 15)
        state = random.getstate()
        random.seed(seed)
        assert Tervik.Tervik_Percentage(1, 30, 10, 15, object(), 1) == expected
        assert random.getstate() == state


@pytest.mark.parametrize("already_checked, printed", [
    (False, PROBABILITY), (0, PROBABILITY), ("", PROBABILITY), (True, ""), ([1], ""),
])
def test_announcement_only_when_not_already_checked(capsys, already_checked, printed):
    Tervik.Tervik_Percentage(1, 100, 0, 10, None, already_checked)
    assert capsys.readouterr().out == printed


def test_counts_the_answers_of_the_simulator_bound_in_the_namespace(monkeypatch, capsys):
    answers = iter(["yes", "no", "no", "yes"] * 250)
    fake = Recorder(lambda *args: next(answers))
    monkeypatch.setattr(Tervik, "Tervik_Simulator", fake)
    assert Tervik.Tervik_Percentage(1, 2, 3, 4, "u", False) == 50.0
    assert fake.calls == [(1, 2, 3, 4)] * 1000
    assert capsys.readouterr().out == PROBABILITY


def test_loops_over_what_the_range_in_the_namespace_gives(monkeypatch):
    ranges = Recorder(lambda n: "four")  # any iterable: four runs
    simulator = Recorder("yes")
    monkeypatch.setattr(Tervik, "range", ranges, raising=False)
    monkeypatch.setattr(Tervik, "Tervik_Simulator", simulator)
    assert Tervik.Tervik_Percentage(1, 2, 3, 4, "u", True) == 0.4  # 4 * 100 / 1000
    assert ranges.calls == [(1000,)] and len(simulator.calls) == 4


def test_announces_before_a_failing_run_and_passes_the_error_on(monkeypatch, capsys):
    answers = iter(["yes"] * 10)
    monkeypatch.setattr(Tervik, "Tervik_Simulator", Recorder(lambda *args: next(answers)))
    with pytest.raises(StopIteration):
        Tervik.Tervik_Percentage(1, 2, 3, 4, "u", False)
    assert capsys.readouterr().out == PROBABILITY


def test_truth_test_errors_propagate():
    class NoTruth:
        def __bool__(self):
            raise ArithmeticError("no truth")
    with pytest.raises(ArithmeticError):
        Tervik.Tervik_Percentage(1, 100, 0, 10, None, NoTruth())


@pytest.mark.parametrize("base_unit, initial_balance, message", [
    (0, 100, POSITIVE), (0.004, 100, ROUNDS), (0.01, 1e15, TOO_LARGE),
])
def test_refusals_come_through_the_percentage_and_the_search(monkeypatch, capsys, base_unit,
                                                             initial_balance, message):
    state = random.getstate()
    with pytest.raises(ValueError, match=f"^{message}$"):
        Tervik.Tervik_Percentage(base_unit, initial_balance, 10, 10, None, False)
    assert capsys.readouterr().out == PROBABILITY
    monkeypatch.setattr(Velbrin, "base_units", [base_unit])
    with pytest.raises(ValueError, match=f"^{message}$"):
        Tervik.Tervik_Optimal_Base_Unit("c", "t", "EUR", initial_balance, 10, 10, None)
    assert random.getstate() == state


@pytest.fixture
def search(monkeypatch):
    """Runs the search with given candidates and percentages per candidate."""
    def run(candidates, scores, *, initial_balance=100, goal=50, max_loss=4):
        percentage = Recorder(lambda base_unit, *rest: scores[base_unit])
        asked = []

        def get_base_units(casino, table, currency):
            asked.append((casino, table, currency))
            return candidates
        monkeypatch.setattr(Velbrin, "get_base_units", get_base_units)
        monkeypatch.setattr(Tervik, "Tervik_Percentage", percentage)
        result = Tervik.Tervik_Optimal_Base_Unit("casino", "table", "EUR", initial_balance,
                                                 goal, max_loss, "user")
        assert asked == [("casino", "table", "EUR")]
        return result, percentage.calls
    return run


def test_search_scores_only_eligible_candidates(search, capsys):
    result, calls = search([1, 2, 5], {1: 40.1, 2: 40.2})
    assert result == (2, 40.2)
    assert calls == [(1, 100, 50, 4, "user", True), (2, 100, 50, 4, "user", True)]
    assert capsys.readouterr().out == OPTIMAL


@pytest.mark.parametrize("candidates, scores, bounds, expected", [
    ([1, 2, 5], {1: 33.3, 2: 33.3}, {}, (1, 33.3)),              # tie: the host's order
    ([5, 6], {}, {}, (5, 0.0)),                                   # none eligible
    ([2, 1], {2: 0.0, 1: 0.0}, {}, (2, 0.0)),                     # all score 0.0
    ((50, 4), {50: 1.0, 4: 2.0}, {"goal": 50, "max_loss": 50}, (4, 2.0)),  # a tuple
    ([50, 100, 4], {50: 9.0, 4: 1.0, 100: 2.0},
     {"goal": 50, "initial_balance": 50, "max_loss": 50}, (50, 9.0)),  # equality admits
])
def test_search_picks_the_first_best(search, candidates, scores, bounds, expected):
    result, _ = search(candidates, scores, **bounds)
    assert result == expected and type(result[1]) is float


def test_search_returns_the_hosts_own_candidate_object(search):
    candidate = 1.5
    result, _ = search([candidate], {1.5: 12.0})
    assert result[0] is candidate


@pytest.mark.parametrize("candidates, error", [
    ([], ValueError),           # max() of nothing, after the announcement
    (7, TypeError),             # not iterable
    ({1, 2}, TypeError),        # iterable but not indexable
    (["a"], TypeError),         # not comparable with the bounds
])
def test_search_errors(search, capsys, candidates, error):
    with pytest.raises(error):
        search(candidates, {1: 1.0, 2: 2.0})
    assert capsys.readouterr().out == OPTIMAL


def test_search_passes_the_hosts_exception_on(monkeypatch):
    failure = ConnectionError("host gone")

    def get_base_units(*args):
        raise failure
    monkeypatch.setattr(Velbrin, "get_base_units", get_base_units)
    with pytest.raises(ConnectionError) as raised:
        Tervik.Tervik_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 4, "u")
    assert raised.value is failure


def test_search_end_to_end_with_the_real_percentage(monkeypatch):
    monkeypatch.setattr(Velbrin, "base_units", [1, 2, 5])
    random.seed(11)
    best, score = Tervik.Tervik_Optimal_Base_Unit("c", "t", "EUR", 30, 10, 4, "u")
    random.seed(11)
    scores = [pymodel.percentage(1, 30, 10, 4), pymodel.percentage(2, 30, 10, 4), 0.0]
    assert (best, score) == ([1, 2, 5][scores.index(max(scores))], max(scores))
