"""The dry run's commands `odds` and `best-unit`."""

import argparse
import re

import matplotlib.image
import pytest

import Tervik_Odds
from tervik_dryrun import cli, odds_commands


def run(argv, capsys):
    parser = argparse.ArgumentParser()
    odds_commands.register(parser.add_subparsers(dest="command"))
    args = parser.parse_args(argv)
    assert args.func(args) == 0
    return capsys.readouterr().out


def chances(text):
    return [float(c) / 100 for c in re.findall(r"(\d+\.\d{6})%", text)]


def test_odds_beside_the_simulated_percentage(capsys):
    out = run(["odds", "--base-unit", "2", "--balance", "50", "--goal", "10",
               "--max-loss", "20", "--seed", "3"], capsys)
    odds = Tervik_Odds.solve(2, 50, 10, 20)
    assert chances(out) == [pytest.approx(odds.probability, abs=5e-9)]
    share, low, high = map(float, re.search(
        r"runs \(Tervik_Percentage\): (\S+)%, 95% interval (\S+)% to (\S+)%", out).groups())
    assert low < share < high
    assert f"expected spins: {odds.expected_spins:.2f}" in out
    assert f"expected loss: {50 - odds.expected_final_balance:.4f}" in out
    assert "gives back half" not in out.split("\n", 1)[1]


def test_odds_at_a_la_partage_table_adds_its_own(capsys):
    out = run(["odds", "--table", "French Roulette", "--base-unit", "2", "--balance", "50",
               "--goal", "10", "--max-loss", "20"], capsys)
    assert chances(out) == [pytest.approx(Tervik_Odds.solve(2, 50, 10, 20).probability, abs=5e-9),
                            pytest.approx(Tervik_Odds.solve(2, 50, 10, 20, True).probability,
                                          abs=5e-9)]


def test_best_unit_ranks_by_exact_chance_and_draws_the_chart(capsys, tmp_path):
    chart = tmp_path / "chart" / "units.png"
    out = run(["best-unit", "--currency", "USD", "--balance", "40", "--goal", "20",
               "--max-loss", "5", "--chart", str(chart)], capsys)
    ranked = re.findall(r"^\s+\d\. (\S+)\s+(\d+\.\d+)%", out, re.M)
    units = [float(unit) for unit, _ in ranked]
    expected = sorted((u for u in (0.5, 1, 2.5, 5)),
                      key=lambda u: -Tervik_Odds.solve(u, 40, 20, 5).probability)
    assert units == expected
    assert "10     not eligible" in out
    image = matplotlib.image.imread(chart)
    assert image.shape[0] > 100 and image.shape[1] > 100


def test_unsolvable_settings_exit_with_status_2(capsys):
    with pytest.raises(SystemExit) as exit:
        cli.main(["odds", "--goal", "1000000000000000"])
    assert exit.value.code == 2
    assert "cannot be solved exactly" in capsys.readouterr().err
