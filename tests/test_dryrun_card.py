"""The dry run's odds card, its settings map and the dry run's own two card lines, each
against the module's figures for the same settings."""

import argparse
import csv
import math
import os
import shutil
import subprocess
import sys

import matplotlib.image
import pytest

import Tervik_Odds
from tervik_dryrun import card, settings_map
from tervik_dryrun.cli import build_parser
from tervik_dryrun.options import SettingsError
from tervik_dryrun.table_odds import percent

SCRIPT = shutil.which("tervik-dryrun", path=os.path.dirname(sys.executable))
SMALL = ["--base-unit", "2", "--balance", "50", "--goal", "10", "--max-loss", "20"]


def run(argv):
    parser, _ = build_parser()
    args = parser.parse_args(argv)
    return args.func(args)


def test_the_odds_card_beside_the_odds_and_its_chart(tmp_path, capsys):
    chart = tmp_path / "charts" / "card.png"
    assert run(["odds", "--table", "French Roulette", *SMALL, "--chart", str(chart)]) == 0
    out = capsys.readouterr().out
    live = Tervik_Odds.solve(2, 50, 10, 20, la_partage=True, table_max=2000)
    d = Tervik_Odds.duration(2, 50, 10, 20, la_partage=True, table_max=2000)
    rr = Tervik_Odds.repeated_runs(live.final_balances, 50, 1000, live.error_bound)
    flat = Tervik_Odds.flat_betting_odds(2, 50, 10, 20)
    (median,) = [line for line in out.splitlines() if line.startswith("  median spins")]
    assert median.split()[2] == str(d.median)
    assert f"({card.at_pace(d.median)})" in median
    (ahead,) = [line for line in out.splitlines() if line.startswith("  ahead after 100 runs")]
    assert ahead.split()[4] == percent(rr.ahead_by_runs[99])
    # refunds of whole units are exact halves: the edge is a 74th exactly
    assert (f"Tervik: expected loss {50 - live.expected_final_balance:.4f}, 1.3514% of the "
            f"{live.expected_staked:.2f} staked: the table's edge 1/74\n") in out
    assert f"{flat.expected_staked:.2f}" in out
    assert "Tervik refunds round(0.5 * stake, 2); best possible refunds round(0.5 * stake, 2)" \
        in out
    assert matplotlib.image.imread(chart).shape[:2] == (600, 1500)


def test_refunds_that_round_show_what_the_rounding_gives():
    # a stake of 0.25 gives back 0.12: the loss is under a 74th of the stakes
    live = Tervik_Odds.solve(0.25, 3, 0.75, 1.5, la_partage=True)
    way = card.Way("Tervik", card.refund_rule(True), live.probability, live.final_balances,
                   None, None, live.expected_staked, 3 - live.expected_final_balance)
    assert "the table's edge 1/74 plus" in card.edge_text(way, True)


def spins_tick_labels(found):
    """The spins axis's tick labels as the card draws them: their texts and extents."""
    figure = card.card_figure(found, 100, "")
    figure.canvas.draw()
    going = figure.axes[1]
    low, high = going.get_xlim()
    renderer = figure.canvas.get_renderer()
    drawn = [(label.get_text(), label.get_window_extent(renderer))
             for at, label in zip(going.get_xticks(), going.get_xticklabels())
             if low <= at <= high]
    return [text for text, _ in drawn], [box for _, box in drawn]


@pytest.mark.parametrize("ways, shown", [
    # the defaults: Tervik and flat betting end within a few thousand spins
    (lambda: [card.tervik_way(Tervik_Odds.solve(1, 100, 20, 50), 1, 100, 20, 50, False, 2000),
              card.flat_way(1, 100, 20, 50)], ["0", "1000", "5000"]),
    # flat betting at a tenth: 99.9% of runs end within about 40,000 spins
    (lambda: [card.flat_way(0.1, 100, 20, 50)], ["0", "10k", "40k"]),
])
def test_the_spins_axis_labels_never_overlap(ways, shown):
    texts, boxes = spins_tick_labels(ways())
    boxes.sort(key=lambda box: box.x0)
    assert all(left.x1 < right.x0 for left, right in zip(boxes, boxes[1:])), texts
    assert set(shown) <= set(texts)


def test_legends_hide_no_curve_and_a_run_stepped_part_way_says_where_it_stops():
    whole = card.flat_way(1, 100, 20, 50)
    # stepped for 300 spins only, as the card's budget cuts a long run short
    cut = card.Way(**{**vars(whole), "name": "cut",
                      "duration": Tervik_Odds.duration(1, 100, 20, 50, flat=True, max_spins=300)})
    figure = card.card_figure([whole, cut], 100, "")
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    for axes in figure.axes:
        assert not axes.get_legend().get_window_extent(renderer).overlaps(
            axes.get_window_extent(renderer))
    notes = [text.get_text() for text in figure.axes[1].texts]
    still = 100 * (1 - cut.duration.ended[-1])
    assert notes == [f"{still:.0f}% still going at 300"]


@pytest.mark.parametrize("spins, top, text", [
    (0, 5400, "0"), (2500, 5400, "2500"), (0, 42000, "0"), (17500, 42000, "17.5k"),
    (1_200_000, 1_500_000, "1.2M"), (500_000, 1_500_000, "0.5M"),
])
def test_spins_labels_in_thousands_or_millions_on_a_long_axis(spins, top, text):
    assert card.spins_label(spins, top) == text


def test_the_map_solves_every_cell_in_parallel_into_a_png_and_a_csv(tmp_path, capsys):
    output = tmp_path / "maps" / "map.png"
    assert run(["map", "--table", "French Roulette", "--balance", "50", "--base-unit", "1",
                "--goals", "5:10:5", "--losses", "5:15:5", "--threads", "3",
                "--output", str(output)]) == 0
    assert "6 of 6 cells solved" in capsys.readouterr().out
    with open(output.with_suffix(".csv"), newline="") as file:
        rows = list(csv.DictReader(file))
    assert [(r["goal"], r["max_loss"]) for r in rows] == [
        (g, m) for g in ("5", "10") for m in ("5", "10", "15")]
    for row in rows:
        odds = Tervik_Odds.solve(1, 50, int(row["goal"]), int(row["max_loss"]),
                                 la_partage=True, table_max=2000)
        assert float(row["chance_won"]) == odds.probability
        assert float(row["expected_loss"]) == 50 - odds.expected_final_balance
    assert matplotlib.image.imread(output).shape[:2] == (550, 1300)
    assert sorted(p.name for p in output.parent.iterdir()) == ["map.csv", "map.png"]


def test_the_map_at_a_table_maximum_given_solves_every_cell_at_it_and_says_so(tmp_path, capsys):
    output = tmp_path / "map.png"
    assert run(["map", "--table", "French Roulette", "--balance", "50", "--base-unit", "1",
                "--goals", "5:10:5", "--losses", "5:15:5", "--table-max", "2",
                "--output", str(output)]) == 0
    assert ("balance 50 at French Roulette, table maximum 2: 6 of 6 cells solved"
            in capsys.readouterr().out)
    with open(output.with_suffix(".csv"), newline="") as file:
        rows = list(csv.DictReader(file))
    own = {}
    for row in rows:
        goal, loss = int(row["goal"]), int(row["max_loss"])
        odds = Tervik_Odds.solve(1, 50, goal, loss, la_partage=True, table_max=2)
        assert float(row["chance_won"]) == odds.probability and row["table_max"] == "2"
        own[goal, loss] = Tervik_Odds.solve(1, 50, goal, loss, la_partage=True).probability
    # the maximum binds: a stake of 3 is above it
    assert all(float(row["chance_won"]) < own[int(row["goal"]), int(row["max_loss"])]
               for row in rows)


@pytest.mark.parametrize("text, values", [
    ("2.5:10:2.5", [2.5, 5, 7.5, 10]),
    ("1:1:1", [1]),
    ("0.1:0.35:0.1", [0.1, 0.2, 0.3]),
])
def test_ranges(text, values):
    got = settings_map.amount_range(text)
    assert got == values and [type(v) for v in got] == [type(v) for v in values]


@pytest.mark.parametrize("text", ["1:5", "5:1:1", "1:5:0", "1:5:0.001", "a:b:c", "1:1000:1"])
def test_bad_ranges(text):
    with pytest.raises(argparse.ArgumentTypeError):
        settings_map.amount_range(text)


def test_the_default_grid_and_a_loss_beyond_the_balance():
    axis = settings_map.default_range(100)
    assert len(axis) == 40 and axis[0] == 2.5 and axis[-1] == 100
    with pytest.raises(SettingsError, match="more than the balance"):
        run(["map", "--balance", "10", "--losses", "5:15:5"])


def test_the_dry_run_shows_how_long_its_run_lasts_and_the_chance_after_100(tmp_path):
    done = subprocess.run(
        [SCRIPT, "--speed", "0", "--output", str(tmp_path / "out"), "--option", "red",
         "--table", "French Roulette", "--table-max", "3", "--base-unit", "1",
         "--balance", "20", "--goal", "30", "--max-loss", "1"],
        capture_output=True, text=True, timeout=600, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    live = Tervik_Odds.solve(1, 20, 30, 1, la_partage=True, table_max=3)
    for line in card.dry_run_lines(live, 1, 20, 30, 1, "French Roulette", 3):
        assert f"      {line}\n" in done.stdout
    d = Tervik_Odds.duration(1, 20, 30, 1, la_partage=True, table_max=3)
    rr = Tervik_Odds.repeated_runs(live.final_balances, 20, 100, live.error_bound)
    assert f"median length of the live run: {d.median} spins" in done.stdout
    assert f"after 100 such runs: {percent(rr.ahead)}" in done.stdout


def test_a_figure_past_the_work_budget_is_left_out_and_said_why(monkeypatch, capsys):
    live = Tervik_Odds.solve(2, 50, 10, 20, la_partage=True, table_max=2000)
    d = Tervik_Odds.duration(2, 50, 10, 20, la_partage=True, table_max=2000)
    rr = Tervik_Odds.repeated_runs(live.final_balances, 50, 10, live.error_bound)
    # the run stepped as far as its expected spins: past its median, short of its 99%
    spins = math.ceil(live.expected_spins)
    assert d.median <= spins < d.quantile(0.99)
    monkeypatch.setattr(card, "DURATION_WORK", live.states * spins)
    monkeypatch.setattr(card, "REPEATED_WORK", card.repeated_work(live.final_balances, 50, 10))
    assert run(["odds", "--table", "French Roulette", *SMALL]) == 0
    lines = capsys.readouterr().out.splitlines()
    # the card's rows: a name in 24 columns, then Tervik's cell in the next 24
    tervik = {line[2:26].strip(): line[26:50].strip() for line in lines}
    assert tervik["median spins"] == f"{d.median} ({card.at_pace(d.median)})"
    assert tervik["99% of runs end within"] == f"beyond {spins} ({card.at_pace(spins)})"
    assert tervik["ahead after 10 runs"] == percent(rr.ahead_by_runs[9])
    assert tervik["ahead after 100 runs"] == "not worked out"
    loss = 50 - live.expected_final_balance
    assert tervik["expected total of 1000"] == f"{-1000 * loss:+.2f}"
    assert (f"  Tervik's spins stepped to {spins}, as far as the card's work goes; "
            f"Tervik_Odds.duration steps further") in lines
    (why,) = [line for line in lines if line.startswith("  Tervik ahead after more than 10")]
    assert f"{len(live.final_balances):,} final balances, 100 runs" in why

    monkeypatch.setattr(card, "DURATION_WORK", live.states * live.expected_spins / 2)
    monkeypatch.setattr(card, "REPEATED_WORK", 0)
    assert card.dry_run_lines(live, 2, 50, 10, 20, "French Roulette") == [
        f"median length of the live run: not worked out here, the run is too long "
        f"({live.expected_spins:,.0f} expected spins x {live.states:,} states); "
        f"Tervik_Odds.duration gives it",
        f"chance of being ahead after 100 such runs: not worked out here, too much work "
        f"({len(live.final_balances):,} final balances, 100 runs of totals 1 apart); "
        f"Tervik_Odds.repeated_runs gives it"]


@pytest.mark.parametrize("table", ["European Roulette", "French Roulette"])
def test_the_defaults_card_works_out_every_figure(table, capsys):
    assert run(["odds", "--table", table]) == 0
    out = capsys.readouterr().out
    assert "not worked out" not in out and "beyond" not in out and "stepped to" not in out
