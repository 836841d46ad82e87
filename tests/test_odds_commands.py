"""The dry run's commands `odds` and `best-unit`, their texts and their progress display."""

import argparse
import io
import os
import random
import re

import matplotlib.image
import pytest

import Tervik
import Tervik_Odds
from tervik_dryrun import odds_commands, progress, table_odds


def parse(argv):
    parser = argparse.ArgumentParser()
    odds_commands.register(parser.add_subparsers(dest="command"))
    return parser.parse_args(argv)


def run(argv, capsys):
    args = parse(argv)
    assert args.func(args) == 0
    return capsys.readouterr().out


def chances(text):
    return [float(c) / 100 for c in re.findall(r"chance of reaching the goal: (\S+)%", text)]


SMALL = ["--base-unit", "2", "--balance", "50", "--goal", "10", "--max-loss", "20"]


def test_odds_beside_the_simulated_runs_on_the_seeded_generator(capsys):
    state = random.getstate()
    out = run(["odds", *SMALL, "--seed", "3"], capsys)
    assert random.getstate() == state
    odds = Tervik_Odds.solve(2, 50, 10, 20)
    assert chances(out) == [pytest.approx(odds.probability, rel=1e-5)]
    assert f"(exact to {100 * odds.error_bound:.0e}; {odds.states} states solved)" in out
    share, low, high = map(float, re.search(
        r"1000 simulated runs: (\S+)%, 95% interval (\S+)% to (\S+)% \(holds", out).groups())
    assert low < share < high

    with odds_commands.engine(parse(["odds", *SMALL, "--seed", "3"])):
        assert Tervik.Tervik_Percentage(2, 50, 10, 20, "me", True) == share
    assert f"expected spins: {odds.expected_spins:.2f}" in out
    assert f"expected loss: {50 - odds.expected_final_balance:.4f}" in out
    assert "gives back half" not in out.split("\n", 1)[1]


def test_odds_at_a_la_partage_table_adds_its_own(capsys):
    out = run(["odds", "--table", "French Roulette", *SMALL], capsys)
    assert chances(out) == [pytest.approx(Tervik_Odds.solve(2, 50, 10, 20).probability, rel=1e-5),
                            pytest.approx(Tervik_Odds.solve(2, 50, 10, 20, True).probability,
                                          rel=1e-5)]


@pytest.mark.parametrize("table", [["--table", "Speed Roulette"],
                                   ["--table", "European Roulette", "--table-max", "250"]])
def test_odds_show_the_live_run_at_the_table_maximum_beside_the_best_and_flat_betting(capsys,
                                                                                     table):
    # Speed Roulette takes at most 250: a stake of 270 ends the run.
    out = run(["odds", *table, "--currency", "USD", "--base-unit", "10",
               "--balance", "1000", "--goal", "500", "--max-loss", "900"], capsys)
    live = Tervik_Odds.solve(10, 1000, 500, 900, table_max=250)
    assert live.outcomes["Table Limit"] > 0.01
    best = Tervik_Odds.best_possible(1000, 500, 900, table_max=250, unit=0.25)
    flat = Tervik_Odds.flat_betting(10, 1000, 500, 900)
    assert f"  the live run at {table[1]} (a zero loses the stake), table maximum 250:\n" in out
    assert f"    result labels: {table_odds.labels_text(live)}\n" in out
    assert (f"    Tervik: {table_odds.percent(live.probability)} | best possible: "
            f"{table_odds.percent(best.probability)} (first stake {best.first_stake:.2f}, "
            f"stakes in 0.25) | flat betting at 10: {table_odds.percent(flat)}\n") in out


def test_the_interval_holds_a_certain_0_that_every_run_shows(capsys):
    # No run can cover the first stake.
    out = run(["odds", "--base-unit", "200"], capsys)
    assert "exact chance of reaching the goal: 0% " in out
    assert "1000 simulated runs: 0.0%, 95% interval 0.00% to 0.38% (holds" in out


@pytest.mark.parametrize("chance, text", [
    (0.19557429918925862, "19.5574%"), (1, "100.000%"), (0, "0%"), (0.42, "42.0000%"),
    (1.224e-29, "1.22400e-27%"), (2.5e-6, "0.000250000%"), (9.9e-7, "9.90000e-05%"),
])
def test_chances_keep_six_digits_and_small_ones_go_scientific(chance, text):
    assert odds_commands.percent(chance) == text


@pytest.mark.parametrize("successes", [0, 1, 3, 500, 999, 1000])
def test_the_wilson_interval_solves_the_score_equation_and_is_exact_at_the_ends(successes):
    # Each bound q away from the ends has 1000 (share - q)^2 = z^2 q (1 - q).
    low, high = odds_commands.wilson_interval(successes)
    share, z = successes / 1000, 1.959963984540054
    assert 0 <= low < share < high <= 1 or low == share == 0 or high == share == 1
    for bound in (low, high):
        if bound not in (0, 1):
            assert 1000 * (share - bound) ** 2 == pytest.approx(z * z * bound * (1 - bound))
    assert (low == 0) == (successes == 0) and (high == 1) == (successes == 1000)


def test_best_unit_ranks_by_exact_chance_and_draws_the_chart_where_told(capsys, tmp_path):
    chart = tmp_path / "charts" / "units"  # no suffix: still the very file, a PNG
    out = run(["best-unit", "--currency", "USD", "--balance", "40", "--goal", "20",
               "--max-loss", "5", "--chart", str(chart)], capsys)
    ranked = re.findall(r"^\s+\d\.\s+(\S+)\s+(\S+)%", out, re.M)
    units = [float(unit) for unit, _ in ranked]
    expected = sorted((u for u in (0.5, 1, 2.5, 5)),
                      key=lambda u: -Tervik_Odds.solve(u, 40, 20, 5).probability)
    assert units == expected
    # A maximum of 5 ends the run of 2.5 at its stake of 7.5.
    capped = run(["best-unit", "--currency", "USD", "--balance", "40", "--goal", "20",
                  "--max-loss", "5", "--table-max", "5", "--chart", str(chart)], capsys)
    chances = {float(unit): float(chance) / 100 for unit, chance in
               re.findall(r"^\s+\d\.\s+(\S+)\s+(\S+)%", capped, re.M)}
    assert chances == {u: pytest.approx(Tervik_Odds.solve(u, 40, 20, 5, table_max=5).probability,
                                        rel=1e-5) for u in (0.5, 1, 2.5, 5)}
    assert "at the table maximum 5\n" in capped
    assert re.search(r"^  -   10 +not eligible: above the goal", out, re.M)
    # Each column lines up with its heading, however wide its figures.
    table = [line for line in out.splitlines() if re.match(r"  (\d\.|  ) ", line)]
    ends = {len(line) - len(line.lstrip()) + len(line.strip()) for line in table}
    heads = table[0]
    assert heads.split() == ["base", "unit", "exact", "chance", "expected", "spins", "expected",
                             "loss"] and ends == {len(heads)}
    for heading in ("exact chance", "expected spins"):
        end = heads.index(heading) + len(heading)
        assert {line[end - 1] != " " and line[end] == " " for line in table} == {True}
    best = Tervik_Odds.best_possible(40, 20, 5, table_max=2000, unit=0.25)
    assert f"  best possible: {table_odds.percent(best.probability)} (first stake" in out
    assert f"  chart: {chart}\n" in out
    assert os.listdir(chart.parent) == ["units"]
    image = matplotlib.image.imread(chart, format="png")
    assert image.shape[0] > 100 and image.shape[1] > 100


@pytest.mark.parametrize("name, start", [("units.svg", b"<?xml"), ("units.PDF", b"%PDF")])
def test_best_unit_draws_the_format_of_the_charts_suffix(capsys, tmp_path, name, start):
    run(["best-unit", *SMALL[2:], "--chart", str(tmp_path / name)], capsys)
    assert (tmp_path / name).read_bytes().startswith(start)


class Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("stream, shown", [(Terminal(), True), (io.StringIO(), False)])
def test_the_status_line_shows_on_a_terminal_only_and_is_cleared_at_the_end(stream, shown):
    with progress.status(stream=stream, show_after=0) as step:
        step("solving")
    text = stream.getvalue()
    assert ("00:00" in text) == shown
    assert text == "" or text.endswith("\r")


@pytest.mark.parametrize("base_unit, balance, goal, max_loss, la_partage", [
    (1, 100, 20, 50, False), (0.5, 30, 7, 9.5, True), (2, 50, 10, 20, False),
    (10, 40, 20, 5, False), (10, 40, 20, 5, True),  # no stake placed: "Tied" by the first
])
def test_a_table_maximum_at_the_largest_reachable_stake_changes_no_result(
        base_unit, balance, goal, max_loss, la_partage):
    top = table_odds.reachable_stake(base_unit, goal, max_loss)
    free = Tervik_Odds.solve(base_unit, balance, goal, max_loss, la_partage)
    at_top = Tervik_Odds.solve(base_unit, balance, goal, max_loss, la_partage, table_max=top)
    assert at_top.outcomes == pytest.approx(free.outcomes, abs=1e-12)


def test_odds_solve_the_run_once_where_the_table_maximum_cannot_bind(capsys, monkeypatch):
    solved = []
    real = Tervik_Odds.solve
    monkeypatch.setattr(Tervik_Odds, "solve", lambda *a, **kw: solved.append(kw) or real(*a, **kw))
    run(["odds", *SMALL], capsys)
    assert [kw["table_max"] for kw in solved] == [None]
    run(["odds", *SMALL, "--table-max", "50"], capsys)
    assert [kw["table_max"] for kw in solved[1:]] == [None, 50]
