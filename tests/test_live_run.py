"""The live betting run: start-up, options, the light wait, the betting loop
and the result label, call by call against the recording host."""

import json
import os

import pytest

import recording
import Tervik
import Velbrin
from conftest import HOST, run_python
from endless import REFUSED, RecordingRound
from live_support import ARGS, clock, run, saved, until_passes  # noqa: F401

C, T = ARGS["casino"], ARGS["table"]

LABELS = ["Tervik on Red", "Tervik on Black", "Tervik on 1-18", "Tervik on 19-36",
          "Tervik on Even", "Tervik on Odd"]
RED = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}
OPTIONS = {  # key: (label, click operation, winning numbers)
    "red": ("Tervik on Red", "click_on_red", RED),
    "black": ("Tervik on Black", "click_on_black", set(range(1, 37)) - RED),
    "even": ("Tervik on Even", "click_on_even", set(range(2, 37, 2))),
    "odd": ("Tervik on Odd", "click_on_odd", set(range(1, 36, 2))),
    "low": ("Tervik on 1-18", "click_on_first_half", set(range(1, 19))),
    "high": ("Tervik on 19-36", "click_on_second_half", set(range(19, 37))),
}
CLICKS = [click for _, click, _ in OPTIONS.values()]


def test_a_short_run_call_by_call(clock):
    Velbrin.script("result_check", 1)
    assert run(number="Tervik on Red", base_unit=5, goal=5, liveStats=True) is None
    placement = [("max_bets", (C, T)), ("can_I_bet", (C, T, "red")),
                 ("find_best_combination", (C, T, "EUR", 5, "v2")),
                 ("click_at_base_unit", (C, T, "EUR", 5, 100, 100, "v2")),
                 ("click_on_red", (C, T))]
    settlement = [("bet_time_closed", (C, T, "red")), ("can_I_bet", (C, T, "red")),
                  ("result_check", (C, T, 1))]
    _, _, record, mail = saved()
    assert recording.calls() == [
        ("time", ()), ("is_light", (C, T)),
        ("LiveGraph", ("Live Stats", "Tervik", "assets/Velbrin_logo.ico", 100)),
        ("update_graph", ("Tervik", [0], [100], 0)), ("keep_alive", ()),
        *placement, *settlement, ("sleep", (1,)),
        ("update_graph", ("Tervik", [0, 1], [100, 105], 0)), ("keep_alive", ()),
        ("time", ()), ("format_time", (1,)),
        ("save_balance", ([0, 1],)), ("save_balance", ([100, 105],)),
        ("save_data", (record,)), ("send_email", mail.args), ("run", ()),
    ]
    assert record[6:8] == [105, "Won"]


def test_the_light_wait_mutes_and_speaks_once_then_asks_again_at_once(clock):
    Velbrin.script("is_light", True, True, True, False)
    run(goal=0)
    assert recording.calls()[:9] == [
        ("time", ()), ("is_light", (C, T)), ("mute", (C, T)), ("speak_message", ()),
        ("sleep", (7,)), ("speak_message", ()),
        ("is_light", (C, T)), ("is_light", (C, T)), ("is_light", (C, T)),
    ]
    assert recording.names()[9:] == ["time", "format_time", "save_balance", "save_balance",
                                     "save_data", "send_email"]


@pytest.mark.parametrize("number, key", [(label, key) for key, (label, _, _) in OPTIONS.items()]
                         + [(key, key) for key in OPTIONS])
def test_each_option_clicks_its_field_and_wins_on_its_numbers(clock, tmp_path, number, key):
    _, click, winning = OPTIONS[key]
    until_passes(37)
    Velbrin.script("result_check", *range(37))
    run(number=number, initial_balance=10**6, goal=10**6, max_loss=10**6)

    spins, balances, record, _ = saved()
    assert spins == list(range(38)) and all(type(b) is int for b in balances)
    won = {r for r, (before, after) in enumerate(zip(balances, balances[1:])) if after > before}
    assert won == winning
    assert {c.args[2] for c in recording.log if c.name in ("can_I_bet", "bet_time_closed")} == {key}
    assert [c.name for c in recording.log if c.name in CLICKS] == [click] * 37
    assert record[7] == "Table Limit"
    assert not (tmp_path / "Dovrel_Roulette").exists()


def test_the_click_operations_are_looked_up_before_the_light_wait(clock, monkeypatch):
    monkeypatch.delattr(Velbrin, "click_on_odd")
    with pytest.raises(AttributeError, match="click_on_odd"):
        run(number="red")
    assert recording.names() == ["time"]


def test_the_click_operation_is_the_one_bound_when_the_run_began(clock, monkeypatch):
    def rebind(casino, table):
        monkeypatch.setattr(Velbrin, "click_on_red", None)
        return False

    monkeypatch.setattr(Velbrin, "is_light", rebind)
    Velbrin.script("result_check", 1)
    run(goal=1)
    assert recording.names().count("click_on_red") == 1


@pytest.fixture
def form_file(tmp_path):
    return tmp_path / "Dovrel_Roulette" / "form_data.txt"


def test_number_0_takes_the_option_from_the_form_file_and_empties_it(clock, form_file):
    form_file.parent.mkdir()
    form_file.write_text(json.dumps({"strategy": "Tervik",
                                     "option_menu_tervik": "Tervik on 19-36"}))
    Velbrin.script("result_check", 20)
    run(number=0, goal=1)
    assert recording.calls("can_I_bet")[0] == ("can_I_bet", (C, T, "high"))
    assert recording.names().count("click_on_second_half") == 1
    assert form_file.read_bytes() == b""


@pytest.mark.parametrize("content, error", [
    (None, FileNotFoundError),
    ("\n", json.JSONDecodeError),
    ("[]", AttributeError),
])
def test_a_bad_form_file_ends_the_run_before_the_table(clock, form_file, content, error):
    if content is not None:
        os.makedirs(form_file.parent)
        form_file.write_text(content)
    with pytest.raises(error):
        run(number=0)
    assert form_file.parent.is_dir()
    assert recording.names() == ["time"]


def test_no_appdata_is_the_interpreters_type_error(clock, monkeypatch):
    monkeypatch.delenv("APPDATA")
    with pytest.raises(TypeError):
        run(number=0)


@pytest.mark.parametrize("base_unit", [0, -1, 0.0, -0.5])
def test_a_base_unit_of_0_or_less_is_refused_before_anything(clock, tmp_path, base_unit):
    with pytest.raises(ValueError, match="^base_unit must be greater than 0$"):
        run(base_unit=base_unit, number=0)
    assert recording.log == [] and list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("base_unit, initial_balance, message", REFUSED)
def test_a_run_that_could_never_end_is_refused_before_anything(clock, tmp_path, monkeypatch,
                                                               base_unit, initial_balance,
                                                               message):
    rounds = RecordingRound()
    monkeypatch.setattr(Tervik, "round", rounds, raising=False)
    with pytest.raises(ValueError, match=f"^{message}$"):
        run(base_unit=base_unit, initial_balance=initial_balance, number=0)
    assert recording.log == [] and list(tmp_path.iterdir()) == [] and rounds.calls == []


def test_the_refusals_round_nothing_through_the_namespace(clock, monkeypatch):
    rounds = RecordingRound()
    monkeypatch.setattr(Tervik, "round", rounds, raising=False)
    run(base_unit=0.5, initial_balance=100.25, goal=0)
    assert rounds.calls == [(100.25, 2), (0.5, 2)]


@pytest.mark.parametrize("number, form", [
    ("Tervik on Green", None),
    (7, None),
    ("RED", None),
    (0, {"strategy": "Tervik"}),
    (0, {"option_menu_tervik": "Tervik on Zero"}),
])
def test_an_unknown_option_is_refused_before_the_table(clock, form_file, number, form):
    if form is not None:
        form_file.parent.mkdir()
        form_file.write_text(json.dumps(form))
    got = form.get("option_menu_tervik") if form is not None else number
    with pytest.raises(ValueError) as refused:
        run(number=number)
    assert repr(got) in str(refused.value)
    assert all(repr(label) in str(refused.value) for label in LABELS)
    assert recording.names() == ["time"]


def test_labels_are_matched_in_the_order_of_the_option_table(clock):
    compared = []

    class Option:
        def __eq__(self, other):
            compared.append(other)
            return other == "Tervik on 1-18"
        __hash__ = object.__hash__

    run(number=Option(), goal=0)
    # number == 0 first (not the form file), then the labels up to the match
    assert compared == [0] + [label for label, _, _ in OPTIONS.values()][:5]


def test_goal_0_places_nothing_and_is_won(clock):
    run(goal=0)
    spins, balances, record, _ = saved()
    assert (spins, balances, record[7]) == ([0], [100], "Won")
    assert "max_bets" not in recording.names() and "can_I_bet" not in recording.names()


@pytest.mark.parametrize("table_maximum, label", [(1000, "Tied"), (59.99, "Table Limit")])
def test_a_first_stake_not_covered_places_nothing(clock, table_maximum, label):
    Velbrin.script("max_bets", [0] * 6 + [table_maximum])
    run(base_unit=60, max_loss=50)
    spins, balances, record, _ = saved()
    assert (spins, balances, record[7]) == ([0], [100], label)
    assert recording.names().count("max_bets") == 1 and "can_I_bet" not in recording.names()


def test_a_stake_above_the_table_maximum_ends_the_loop_before_the_pass(clock):
    Velbrin.script("max_bets", [0] * 6 + [4], [0] * 6 + [4])
    run(base_unit=5)
    assert recording.names().count("max_bets") == 2 and "can_I_bet" not in recording.names()
    assert saved()[2][7] == "Table Limit"


def test_the_first_placement_draws_no_point_and_chips_make_up_the_unrounded_base_unit(clock):
    until_passes(2)
    Velbrin.script("result_check", 2, 2)  # two losses on red
    run(base_unit=0.125, liveStats=True)
    assert recording.calls("find_best_combination", "click_at_base_unit", "update_graph") == [
        ("update_graph", ("Tervik", [0], [100], 0)),
        ("find_best_combination", (C, T, "EUR", 0.125, "v2")),
        ("click_at_base_unit", (C, T, "EUR", 0.125, 100, 100, "v2")),
        ("update_graph", ("Tervik", [0, 1], [100, 99.88], 0.12)),
        ("find_best_combination", (C, T, "EUR", 0.12, "v2")),
        ("click_at_base_unit", (C, T, "EUR", 0.12, 99.88, 100, "v2")),
        ("update_graph", ("Tervik", [0, 1, 2], [100, 99.88, 99.76], 0)),
    ]


class Flipping:
    """A liveStats whose truth the host flips: each test is recorded and answered in turn."""

    def __init__(self, *answers):
        self.answers = list(answers)

    def __bool__(self):
        recording.record("liveStats", ())
        return self.answers.pop(0)


GRAPH = ("liveStats", "LiveGraph", "update_graph", "keep_alive", "run")


@pytest.mark.parametrize("answers, seen", [
    # set-up, the second placement (the first draws no point), the final point, the window
    ((True, False, True, False),
     ["liveStats", "LiveGraph", "update_graph", "keep_alive", "liveStats",
      "liveStats", "update_graph", "keep_alive", "liveStats"]),
    ((True, True, False, True),
     ["liveStats", "LiveGraph", "update_graph", "keep_alive", "liveStats", "update_graph",
      "keep_alive", "liveStats", "liveStats", "run"]),
    # a graph never made is skipped, not failed on
    ((False, True, True, True), ["liveStats"] * 4),
])
def test_live_stats_is_tested_for_truth_at_every_step(clock, answers, seen):
    Velbrin.script("result_check", 1, 1)  # two wins on red: 105, then the goal at 110
    run(base_unit=5, goal=10, liveStats=Flipping(*answers))
    assert [c[0] for c in recording.calls(*GRAPH)] == seen


def test_chips_are_selected_in_the_order_given_and_clicked_count_times(clock):
    until_passes(1)
    Velbrin.script("find_best_combination", {5: 2, 1: 3, 0.5: 0})
    Velbrin.script("bet_time_closed", False)
    run(base_unit=13, number="odd")
    assert [(c.name, c.args[3:4]) for c in recording.log
            if c.name in ("click_at_base_unit", "click_on_odd")] == [
        ("click_at_base_unit", (5,)), ("click_on_odd", ()), ("click_on_odd", ()),
        ("click_at_base_unit", (1,)), ("click_on_odd", ()), ("click_on_odd", ()),
        ("click_on_odd", ()), ("click_at_base_unit", (0.5,)),
    ]
    assert saved()[1] == [100, 87]


class Chips:
    """A combination whose items() yields what it is given."""

    def __init__(self, items):
        self._items = items

    def items(self):
        return self._items


@pytest.mark.parametrize("combination, error, text", [
    ({5: 2.0}, TypeError, "'float' object cannot be interpreted as an integer"),
    (Chips([(5,)]), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    (Chips([(5, 1, 1)]), ValueError, r"too many values to unpack \(expected 2\)"),
    (Chips([5]), TypeError, "cannot unpack non-iterable int object"),
])
def test_a_combination_of_the_wrong_shape_fails_there(clock, combination, error, text):
    Velbrin.script("find_best_combination", combination)
    with pytest.raises(error, match=text):
        run(base_unit=5)
    assert "save_balance" not in recording.names()


GIVES_OUT = """
import os, tempfile
import recording, Tervik, Velbrin
from live_support import FakeClock, run

def gives_out(*items):
    yield from items
    raise LookupError("the host's iterator gave out")

class Chips:
    def __init__(self, items):
        self._items = items

    def items(self):
        return self._items

os.environ["APPDATA"] = tempfile.mkdtemp()
Tervik.time = FakeClock()
Velbrin.reset()
Velbrin.script("find_best_combination", COMBINATION)
try:
    run(base_unit=5)
except LookupError as error:
    print(error, recording.names()[-1])
"""


@pytest.mark.parametrize("combination, last", [
    ("Chips(gives_out((2, 1), (3, 1)))", "click_on_red"),  # after its items
    ("Chips([gives_out(5, 1)])", "find_best_combination"),  # after a pair's two values
])
def test_a_host_iterator_that_gives_out_part_way_ends_the_run_there(combination, last):
    # In a new interpreter: here, what earlier tests left in the lookups may
    # raise an error left set a step later, and so hide that it was left.
    done = run_python(GIVES_OUT.replace("COMBINATION", combination),
                      path=(str(HOST), str(HOST.parent)))
    assert (done.stdout, done.stderr) == (f"the host's iterator gave out {last}\n", "")


@pytest.mark.parametrize("stake, partage, refund", [
    (5, True, 2.5), (0.25, True, 0.12), (4, True, 2.0), (5, False, 0),
    (0.35, True, 0.17),  # 99.65 + 0.17 is 99.82000000000001, and stays so
])
def test_a_zero_at_a_la_partage_table_gives_half_the_stake_back(clock, stake, partage, refund):
    until_passes(1)
    Velbrin.script("result_check", 0)
    Velbrin.script("la_partage_tables", [T] if partage else ["Other table"])
    run(base_unit=stake)
    balance = saved()[1][-1]
    assert balance == round(100 - stake, 2) + refund
    assert type(balance) is (float if partage else type(stake))


def test_a_zero_at_counter_3_refunds_half_a_base_unit_while_the_next_stake_is_3(clock):
    until_passes(5)
    Velbrin.script("result_check", 2, 4, 6, 0)
    Velbrin.script("la_partage_tables", *([[T]] * 4))
    run()
    amounts = [c.args[3] for c in recording.log if c.name == "find_best_combination"]
    assert amounts == [1, 1, 1, 1, 3]
    assert saved()[1] == [100, 99, 98, 97, 96.5, 93.5]


def test_a_settlement_without_a_placement_still_moves_the_progression(clock):
    Velbrin.script("can_I_bet", False, True)
    Velbrin.script("result_check", 1)
    run(goal=2)
    spins, balances, record, _ = saved()
    assert (spins, balances, record[7]) == ([1], [102], "Won")
    assert "find_best_combination" not in recording.names()


def test_a_run_that_cannot_cover_the_next_stake_is_lost(clock):
    Velbrin.script("result_check", *[2] * 10)
    run(max_loss=10)
    spins, balances, record, _ = saved()
    assert balances == [100, 99, 98, 97, 96, 93, 90] and record[7] == "Lost"


@pytest.mark.parametrize("operation", ["is_light", "max_bets", "can_I_bet",
                                       "find_best_combination", "result_check",
                                       "la_partage_tables", "format_time", "save_balance",
                                       "save_data", "send_email"])
def test_an_exception_ends_the_run_unchanged(clock, operation):
    failure = RuntimeError("the table went away")
    Velbrin.script(operation, failure)
    Velbrin.script("result_check", 2)
    with pytest.raises(RuntimeError) as raised:
        run(liveStats=True)
    assert raised.value is failure
    assert recording.names()[-1] == operation and "run" not in recording.names()
