"""The dry run's stand-in host operations: chips, time, storage, mail, graph, front end."""

import csv
import dataclasses
import email
import email.policy
import io
import os
import random
import re
import subprocess
import sys
import textwrap

import pytest
from matplotlib.image import imread

from tervik_dryrun import live_graph
from tervik_dryrun.clock import SimClock
from tervik_dryrun.install import FRONTEND, added_names, menu_options
from tervik_dryrun.play import host_bound
from tervik_dryrun.velbrin import RECORD_HEADER, Velbrin, chips_for, format_time, save_form

CASINO, TABLE = "Demo Casino", "European Roulette"


@pytest.fixture
def host(tmp_path):
    lines = []
    host = Velbrin(CASINO, TABLE, "EUR", 100, SimClock(start=0), tmp_path, 1, echo=lines.append)
    host.lines = lines
    return host


@pytest.mark.parametrize("currency, amount, chips", [
    ("EUR", 8.1, {5: 1, 2: 1, 1: 1, 0.1: 1}),
    ("EUR", 0.30000000000000004, {0.1: 3}),
    ("EUR", 1215, {500: 2, 100: 2, 10: 1, 5: 1}),
    ("USD", 6.75, {5: 1, 1: 1, 0.25: 3}),
])
def test_amounts_split_into_the_fewest_chips_largest_first(currency, amount, chips):
    combination = chips_for(currency, amount)
    assert combination == chips and list(combination) == sorted(chips, reverse=True)


def test_an_amount_no_chips_make_up_is_refused():
    with pytest.raises(ValueError, match="cannot be made up"):
        chips_for("USD", 0.1)


@pytest.mark.parametrize("seconds, text", [(0, "00:00:00"), (59, "00:00:59"),
                                           (3599, "00:59:59"), (90061, "25:01:01")])
def test_format_time(seconds, text):
    assert format_time(seconds) == text


def test_base_units_differ_by_currency(host):
    assert host.get_base_units(CASINO, TABLE, "EUR") == [0.5, 1, 2, 5, 10]
    assert host.get_base_units(CASINO, TABLE, "USD") == [0.5, 1, 2.5, 5, 10]


def test_voice_and_mute_are_console_lines(host):
    host.mute(CASINO, TABLE)
    host.speak_message()
    host.speak_message()
    assert host.lines[0] == f"Velbrin: sound of {TABLE} at {CASINO} muted"
    assert [line.startswith('Velbrin says: "') for line in host.lines[1:]] == [True, True]
    assert host.lines[1] != host.lines[2]


def test_balances_pair_each_spin_with_its_balance_and_records_add_table_and_currency(host,
                                                                                      tmp_path):
    record = ["05/03/2025", CASINO, "Tervik", 0.125, 100, 20, 120.12, "Won", "00:12:00"]
    for _ in range(2):
        host.save_balance([0, 1, 2])
        host.save_balance([100, 99.5, 100.5])
        host.save_data(record)
    with open(tmp_path / "balances.csv", newline="") as f:
        assert list(csv.reader(f)) == [["spin", "balance"]] + [
            ["0", "100.00"], ["1", "99.50"], ["2", "100.50"]] * 2
    row = ["05/03/2025", CASINO, "Tervik", "0.125", "100.00", "20.00", "120.12", "Won", "00:12:00"]
    with open(tmp_path / "runs.csv", newline="") as f:
        assert list(csv.reader(f)) == [list(RECORD_HEADER)] + [
            row[:2] + [TABLE, "EUR"] + row[2:]] * 2
    host.save_balance([0, 1])
    with pytest.raises(ValueError):
        host.save_balance([100])


def test_a_form_saved_while_the_engine_reads_it_is_never_seen_half_written(tmp_path):
    import Tervik

    path = tmp_path / "form_data.txt"
    forms = [{"option_menu_tervik": label, "notes": [label] * 1000}
             for label in ("Tervik on Red", "Tervik on 19-36")]  # some 20 kB each
    save_form(path, forms[0])
    # The host saves in a process of its own, while the engine reads here.
    saving = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        from tervik_dryrun.velbrin import save_form
        for i in range(300):
            save_form({str(path)!r}, {forms!r}[i % 2])
        """)])
    seen = []
    while saving.poll() is None:
        seen.append(Tervik.read_data_from_file(str(path)))
    assert saving.returncode == 0
    assert [form for form in seen if form not in forms] == []
    assert sorted(os.listdir(tmp_path)) == ["form_data.txt"]


def test_the_report_mail_is_written_to_the_outbox_not_sent(host, tmp_path):
    values = (CASINO, TABLE, "me@example.com", "Table Limit", "EUR", 0.5, 100, 87.5, 20,
              "01:02:03", "Tervik")
    host.send_email(*values, from_addr="reports@example.com")
    host.send_email(*values, from_addr="reports@example.com")
    assert [p.name for p in sorted((tmp_path / "outbox").iterdir())] == [
        "001-tervik-table-limit.eml", "002-tervik-table-limit.eml"]
    raw = [path.read_bytes() for path in host.mails]
    assert all(mail.count(b"\n") == mail.count(b"\r\n") for mail in raw)
    mail, again = (email.message_from_bytes(m, policy=email.policy.default) for m in raw)
    assert re.fullmatch(r"<\S+@example\.com>", mail["Message-ID"])
    assert mail["Message-ID"] != again["Message-ID"]
    assert (mail["To"], mail["From"]) == ("me@example.com", "reports@example.com")
    assert mail["Subject"] == f"Tervik report: Table Limit at {CASINO}, {TABLE}"
    body = dict(re.findall(r"^([A-Z][a-z ]+):\s+(.+?)\r?$", mail.get_content(), re.M))
    assert body == {"Casino": CASINO, "Table": TABLE, "Result": "Table Limit", "Currency": "EUR",
                    "Base unit": "0.50", "Initial balance": "100.00", "Final balance": "87.50",
                    "Goal": "20.00", "Duration": "01:02:03", "Strategy": "Tervik"}


class Terminal(io.StringIO):
    def isatty(self):
        return True


FRAME = live_graph.Frame(CASINO, TABLE, "Tervik on Odd", "GBP", goal=120, loss_limit=50,
                         result=lambda: "Won")


@pytest.mark.parametrize("stream, shows", [(io.StringIO(), False), (Terminal(), True)])
def test_the_graph_shows_progress_on_a_terminal_and_draws_a_png_on_run(tmp_path, stream, shows):
    path = tmp_path / "chart.png"
    graph = live_graph.module(path, FRAME, stream).LiveGraph("Live Stats", "Tervik", "icon.ico",
                                                             100)
    spins, balances = [0], [100]
    graph.update_graph("Tervik", spins, balances, 1)
    graph.keep_alive()
    spins.append(1)
    balances.append(99)
    graph.update_graph("Tervik", spins, balances, 0)
    graph.keep_alive()
    assert graph.balances is balances and graph.stakes == [(0, 1)]
    assert not path.exists()
    graph.run()
    assert imread(path).shape[:2] == (550, 900)
    text = stream.getvalue()
    if shows:
        assert text.count("\r") == 2 and text.endswith("\n")
        assert text.rsplit("\r", 1)[1].startswith("Live Stats: Tervik  spin 1  balance 99  stake 1")
    else:
        assert text == ""


class InterruptedTerminal(Terminal):
    """A terminal whose first flush is where Ctrl-C lands."""
    interrupted = False

    def flush(self):
        if not self.interrupted:
            self.interrupted = True
            raise KeyboardInterrupt


def test_ctrl_c_as_the_progress_line_is_written_still_lets_it_be_ended(tmp_path):
    stream = InterruptedTerminal()
    graph = live_graph.module(tmp_path / "chart.png", FRAME, stream).LiveGraph(
        "Live Stats", "Tervik", "icon.ico", 100)
    with pytest.raises(KeyboardInterrupt):
        graph.keep_alive()
    graph.end_line()
    assert stream.getvalue().startswith("\rLive Stats: Tervik") and stream.getvalue().endswith("\n")


def test_the_chart_shows_the_bounds_the_currency_and_which_run_it_is(tmp_path):
    graph = live_graph.module(tmp_path / "chart", FRAME).LiveGraph("Live Stats", "Tervik",
                                                                   "icon.ico", 100)
    balance_axes, stake_axes = graph.draw().axes
    levels = {line.get_label(): line.get_ydata()[0] for line in balance_axes.get_lines()[1:]}
    assert levels == {"goal 120.00": 120, "starting balance 100.00": 100,
                      "loss limit 50.00": 50}
    assert (balance_axes.get_ylabel(), stake_axes.get_ylabel()) == ("balance (GBP)",
                                                                   "stake (GBP)")
    assert balance_axes.get_title() == \
        f"Live Stats: Tervik on Odd at {CASINO}, {TABLE}: Won"
    assert imread(tmp_path / "chart", format="png").ndim == 3


def played(tmp_path, stakes, result="Won", final=130, **frame):
    """A graph updated as a live run updates it: a placement per stake, one spin apart,
    the first one before the first update, and the final point."""
    frame = dataclasses.replace(FRAME, result=lambda: result, first_stake=stakes[0],
                                table_max=10, **frame)
    graph = live_graph.module(tmp_path / "chart.png", frame).LiveGraph("Live Stats", "Tervik",
                                                                       "icon.ico", 100)
    spins, balances = [], []
    for spin, stake in enumerate(stakes):
        spins.append(spin)
        balances.append(100 + spin % 7)
        if spin:
            graph.update_graph("Tervik", spins, balances, stake)
    spins.append(len(stakes))
    balances.append(final)
    graph.update_graph("Tervik", spins, balances, 0)
    return graph.draw().axes


def test_the_stakes_are_drawn_from_the_first_over_whole_spins(tmp_path):
    _, stake_axes = played(tmp_path, [1, 3, 1, 1, 9, 1])
    (line,) = stake_axes.get_lines()
    assert (list(line.get_xdata()), list(line.get_ydata())) == ([0, 1, 2, 3, 4, 5, 6],
                                                                 [1, 3, 1, 1, 9, 1, 1])
    ticks = [tick for tick in stake_axes.get_xticks() if 0 <= tick <= 6]
    assert ticks and all(tick == int(tick) for tick in ticks)


def test_a_long_run_keeps_each_stake_in_a_pixel_of_its_own(tmp_path):
    stakes = [1] * 50_000
    stakes[31_234] = 81  # one spin of 50,000, far thinner than a pixel
    _, stake_axes = played(tmp_path, stakes)
    (line,) = stake_axes.get_lines()
    assert len(line.get_xdata()) <= stake_axes.get_window_extent().width + 2
    assert max(line.get_ydata()) == 81 and min(line.get_ydata()) == 1


def test_a_run_that_ends_at_the_table_limit_or_lost_above_the_loss_limit_says_why(tmp_path):
    _, stake_axes = played(tmp_path, [1, 3, 9], "Table Limit")
    assert 10 in [line.get_ydata()[0] for line in stake_axes.get_lines()[1:]]
    assert [text.get_text() for text in stake_axes.texts] == [
        "table maximum 10.00: the next stake is above it"]
    balance_axes, _ = played(tmp_path, [1, 3, 9], "Lost", final=70)
    assert [text.get_text() for text in balance_axes.texts] == [
        "Lost at 70.00: the next stake would take\nthe balance below the loss limit 50.00"]
    for result, final in (("Lost", 50), ("Won", 120)):
        balance_axes, stake_axes = played(tmp_path, [1, 3], result, final=final)
        assert len(balance_axes.texts) == len(stake_axes.texts) == 0


def test_the_stand_ins_are_the_host_modules_only_while_bound(host):
    import Tervik

    names = ("Velbrin", "Live_Graph", "time", "random")
    engine_before = [getattr(Tervik, name) for name in names]
    modules_before = [sys.modules.get(name) for name in names[:2]]
    state = random.getstate()
    velbrin, graph = host.module(), live_graph.module("chart.png", FRAME)
    with host_bound(velbrin, graph, host.clock, 5) as engine:
        assert engine is Tervik
        assert [getattr(Tervik, name) for name in names] == [velbrin, graph, host.clock, random]
        assert [sys.modules[name] for name in names[:2]] == [velbrin, graph]
        assert random.random() == random.Random(5).random()
    assert [getattr(Tervik, name) for name in names] == engine_before
    assert [sys.modules.get(name) for name in names[:2]] == modules_before
    assert random.getstate() == state


def test_the_sample_front_end_holds_the_anchors_and_the_lines_that_close_the_insertions():
    page = (FRONTEND / "index.html").read_text().splitlines()
    script = (FRONTEND / "scripts.js").read_text().splitlines()
    assert '<option value="Marvesto">Marvesto</option> ' in "\n".join(page)
    anchor = next(i for i, line in enumerate(page) if " " * 40 + '<input type="number" id='
                  '"tolvenPick_center_input" name="tolvenPick_center" placeholder="Your lucky '
                  'number" min="1" max="36">' in line)
    assert page[anchor + 1].strip() == "</div>"
    assert "toggleQuadrelOptions();" in script
    reset = next(i for i, line in enumerate(script) if 'tolvenMarkInput.value = "";' in line)
    assert [line.strip() for line in script[reset + 1:reset + 4]] == ["}", "});", "}"]
    assert menu_options("\n".join(page), "option_menu_strategy") == [
        "Marvesto", "Quadrel", "Tolven Pick"]


def test_added_names_finds_ids_entries_functions_and_calls():
    lines = ['<div id="box">\n', '<option value="">x</option>\n', '<option value="A">A</option>\n',
             "function go() {\n", "go();\n"]
    assert added_names(lines) == {"ids": ["box"], "menu entries": ["A"],
                                  "functions": ["go()"], "calls": ["go()"]}
