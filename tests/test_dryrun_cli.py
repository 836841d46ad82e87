"""The tervik-dryrun command: its options, and the dry run end to end on a fixed seed."""

import csv
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys

import pytest
from matplotlib.image import imread

from tervik_dryrun.cli import main


@pytest.mark.parametrize("args, complaint", [
    (["--balance", "abc"], "argument --balance: not an amount: 'abc'"),
    (["--goal", "-5"], "argument --goal: must be an amount above 0: '-5'"),
    (["--goal", "nan"], "argument --goal: must be an amount above 0: 'nan'"),
    (["--base-unit", "1.234"], "argument --base-unit: at most two decimals: '1.234'"),
    (["--base-unit", "0.05"], "--base-unit 0.05 is no multiple of the smallest EUR chip, 0.1"),
    (["--currency", "USD", "--base-unit", "0.1"], "no multiple of the smallest USD chip, 0.25"),
    (["--max-loss", "200"], "--max-loss 200 is more than the balance 100"),
    (["--casino", "Nowhere"], "argument --casino: invalid choice: 'Nowhere'"),
    (["--option", "green"], "argument --option: invalid choice: 'green'"),
    (["--form-option", "red"], "argument --form-option: invalid choice: 'red'"),
    (["--speed", "-1"], "argument --speed: must be 0 or more: '-1'"),
    (["--seed", "x"], "argument --seed: invalid int value: 'x'"),
    (["--colour", "red"], "unrecognized arguments: --colour red"),
])
def test_bad_options_get_one_line_and_status_2(capsys, args, complaint):
    with pytest.raises(SystemExit) as exit:
        main(args)
    err = capsys.readouterr().err
    assert exit.value.code == 2
    assert err.startswith("tervik-dryrun: error: ") and complaint in err
    assert err.count("\n") == 1


def test_help_explains_the_options(capsys):
    with pytest.raises(SystemExit) as exit:
        main(["--help"])
    out = capsys.readouterr().out
    assert exit.value.code == 0
    for option in ("--casino", "--table", "--currency", "--base-unit", "--balance", "--goal",
                   "--max-loss", "--option", "--seed", "--speed", "--output"):
        assert option in out


def dry_run(folder, *args):
    # Run from the output folder, so that the installed package is the one that runs.
    return subprocess.run(
        [sys.executable, "-m", "tervik_dryrun", "--speed", "0", "--output", str(folder), *args],
        capture_output=True, text=True, timeout=600, cwd=folder)


def test_the_console_script_rejects_bad_values_without_a_traceback(tmp_path):
    script = shutil.which("tervik-dryrun", path=os.path.dirname(sys.executable))
    done = subprocess.run([script, "--table", "Moon"], capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 2 and "Traceback" not in done.stderr
    assert not (tmp_path / "out").exists()


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    folders = [tmp_path_factory.mktemp(f"run{i}") for i in range(2)]
    return folders, [dry_run(folder, "--seed", "11") for folder in folders]


def record_printed(stdout):
    return re.search(r"^ +record: (.*)$", stdout, re.M).group(1).split(", ")


def test_the_dry_run_ends_well_and_plays_the_same_twice(runs):
    folders, done = runs
    assert [d.returncode for d in done] == [0, 0], done[0].stderr
    assert done[0].stderr == ""
    first, second = (d.stdout.replace(str(f), "OUT") for d, f in zip(done, folders))
    assert first == second
    assert "[1/4]" in first and "[4/4]" in first
    assert "toggleTervikOptions()" in first and "option_menu_tervik" in first
    assert "form file read and emptied by the run" in first
    assert "agrees with the final balance" in first


def test_the_csv_rows_the_mail_and_the_chart_match_the_record(runs):
    (folder, _), (done, _) = runs
    record = record_printed(done.stdout)
    with open(folder / "runs.csv", newline="") as f:
        assert list(csv.reader(f))[1:] == [record]
    with open(folder / "balances.csv", newline="") as f:
        spins, balances = csv.reader(f)
    assert spins == [str(spin) for spin in range(len(spins))]
    assert (balances[0], balances[-1]) == (record[4], record[6])

    (mail_path,) = (folder / "outbox").glob("*.eml")
    mail = email.message_from_bytes(mail_path.read_bytes(), policy=email.policy.default)
    assert mail["Subject"] == f"Tervik report: {record[7]} at {record[1]}, European Roulette"
    assert mail["To"] == "player@example.com" and mail["From"]
    body = dict(re.findall(r"^([A-Z][a-z ]+):\s+(.+)$", mail.get_content(), re.M))
    assert [body[k] for k in ("Casino", "Strategy", "Base unit", "Initial balance", "Goal",
                              "Final balance", "Result", "Duration")] == record[1:]

    assert imread(folder / "chart.png").ndim == 3


def test_an_option_key_passed_directly_plays_without_the_form_file(tmp_path):
    done = dry_run(tmp_path, "--option", "black", "--table", "French Roulette",
                   "--base-unit", "1", "--seed", "5")
    assert done.returncode == 0, done.stderr
    assert "form file" not in done.stdout
    record = record_printed(done.stdout)
    assert record[3] == "1" and record[7] in ("Won", "Lost", "Table Limit", "Tied")
