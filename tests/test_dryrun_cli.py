"""The installed tervik-dryrun command, run as a user runs it: options, bad inputs, Ctrl-C,
reruns, the run folder's artefacts and a plain install."""

import csv
import email
import email.policy
import importlib.metadata
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys

import pytest
from PIL import Image

import Tervik_Odds
from tervik_dryrun import cli, table_odds
from tervik_dryrun.table import Table

ROOT = pathlib.Path(__file__).resolve().parents[1]
SCRIPT = shutil.which("tervik-dryrun", path=os.path.dirname(sys.executable))
VERSION = f"tervik-dryrun {importlib.metadata.version('tervik')}\n"


def command(*args, cwd, script=SCRIPT, **kw):
    # Run from outside the source tree, so that the installed package is the one that runs.
    return subprocess.run([script, *args], capture_output=True, text=True, timeout=600,
                          cwd=cwd, **kw)


def listing(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*"))


@pytest.mark.parametrize("args, complaint", [
    (["--balance", "abc"], "argument --balance: not an amount: 'abc'"),
    (["--goal", "-5"], "argument --goal: must be an amount above 0: '-5'"),
    (["--goal", "nan"], "argument --goal: must be an amount above 0: 'nan'"),
    (["--balance", "1e400"], "argument --balance: too large: '1e400'"),
    (["--balance", "1e20"], "--balance 100000000000000000000 with --goal 20: amounts this "
                            "large cannot be played, since a stake of 0.5 would not change"),
    (["odds", "--base-unit", "0.5", "--max-loss", "1e17"],
     "--balance 100 with --max-loss 100000000000000000: amounts this large"),
    (["--base-unit", "1.234"], "argument --base-unit: at most two decimals: '1.234'"),
    (["--base-unit", "0.05"], "--base-unit 0.05 is no multiple of the smallest EUR chip, 0.1"),
    (["--currency", "USD", "--base-unit", "0.1"], "no multiple of the smallest USD chip, 0.25"),
    (["--max-loss", "200"], "--max-loss 200 is more than the balance 100"),
    (["--goal", "0.4", "--base-unit", "best"],
     "--base-unit best: none of the candidates 0.5, 1, 2, 5, 10 is eligible"),
    (["--casino", "Nowhere"], "argument --casino: invalid choice: 'Nowhere'"),
    (["--table", "Moon"], "argument --table: invalid choice: 'Moon'"),
    (["--option", "green"], "argument --option: invalid choice: 'green'"),
    (["--form-option", "red"], "argument --form-option: invalid choice: 'red'"),
    (["--option", "red", "--form-option", "Tervik on Odd"],
     "--form-option 'Tervik on Odd' goes with --option form only, and --option 'red' bets"),
    (["--speed", "-1"], "argument --speed: must be 0 or at least 1: '-1'"),
    (["--speed", "0.001"], "argument --speed: must be 0 or at least 1: '0.001'"),
    (["--seed", "x"], "argument --seed: invalid int value: 'x'"),
    (["--colour", "red"], "unrecognized arguments: --colour red"),
    (["od"], "unknown command 'od': the commands are play, odds, best-unit"),
    (["--seed", "3", "bestunit", "--goal", "5"], "unknown command 'bestunit': the commands"),
    (["--bal", "50"], "unrecognized arguments: --bal 50"),
    (["--to", "player@example.com\nBcc: other@example.com"], "a line break or control"),
    (["--to", "a@example.com, b@example.com"], "argument --to: not one mail address"),
    (["--to", "nobody"], "argument --to: not one mail address: 'nobody'"),
    (["--to", "x@"], "argument --to: not one mail address: 'x@'"),
    (["--to", "b@[ "], "argument --to: not one mail address: 'b@[ '"),  # the parser fails
    (["--to", "a@b\u00fc..example"], "argument --to: not one mail address: 'a@b\u00fc..exa"),
    (["--output", "/proc/dry-run"], "--output /proc/dry-run: cannot write there"),
    (["--output", "a-file"], "--output a-file: cannot write there: Not a directory"),
    (["--output", "a-file/run"], "--output a-file/run: cannot write there: Not a directory"),
    (["odds", "--goal", "1000000000000000"], "cannot be solved exactly"),
    (["odds", "--option", "red"], "unrecognized arguments: --option red"),
    (["best-unit", "--chart", "a-folder"], "--chart a-folder: a folder, not a file"),
    (["best-unit", "--chart", "units.jpg"], "--chart units.jpg: a chart is drawn as .png, .svg "
                                            "or .pdf, not .jpg"),
    (["best-unit", "--chart", "/proc/dry-run/units.png"], "--chart /proc/dry-run: cannot write"),
    (["best-unit", "--chart", "a-file/units.png"], "--chart a-file: cannot write there"),
    (["odds", "--chart", "card.jpg"], "--chart card.jpg: a chart is drawn as .png, .svg "),
    (["map", "--output", "map.txt"], "--output map.txt: a chart is drawn as .png, .svg "),
    (["map", "--table-max", "0"], "argument --table-max: must be an amount above 0: '0'"),
])
def test_a_bad_input_is_one_line_with_status_2_and_nothing_written(tmp_path, args, complaint):
    (tmp_path / "a-file").write_text("kept")
    (tmp_path / "a-folder").mkdir()
    before = listing(tmp_path)
    done = command(*args, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith("tervik-dryrun: error: ") and complaint in done.stderr
    assert done.stderr.count("\n") == 1
    assert listing(tmp_path) == before and (tmp_path / "a-file").read_text() == "kept"


@pytest.mark.parametrize("zone", ["XXX+24", "XXX-25:30"])
def test_a_time_zone_a_day_or_more_from_utc_is_refused_at_the_start(tmp_path, zone):
    done = command("--speed", "0", cwd=tmp_path, env=dict(os.environ, TZ=zone))
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith(f"tervik-dryrun: error: the time zone TZ={zone} is a day or "
                                  f"more from UTC") and done.stderr.count("\n") == 1
    assert listing(tmp_path) == []


def test_a_domain_beyond_ascii_is_mailed_in_its_ascii_form(tmp_path):
    done = play(tmp_path / "out", "--to", "Ann <ann@bücher.example>", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    (mail_path,) = (tmp_path / "out" / "run-001" / "outbox").iterdir()
    mail = email.message_from_bytes(mail_path.read_bytes(), policy=email.policy.default)
    assert not mail["To"].defects
    assert mail["To"].addresses[0].addr_spec == "ann@xn--bcher-kva.example"


def test_a_disk_that_fills_during_the_install_is_the_error_the_installer_met(tmp_path):
    import resource

    # Room for the copy of the sample page, not for the page with the strategy added.
    size = (ROOT / "tervik_dryrun" / "frontend" / "index.html").stat().st_size

    def small_disk():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write that goes past fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (size + 1, size + 1))

    done = command("--speed", "0", cwd=tmp_path, preexec_fn=small_disk)
    assert done.returncode == 1
    assert done.stderr == ("tervik-dryrun: error: installing Tervik failed: "
                           "[Errno 27] File too large\n")
    assert "[2/4]" not in done.stdout
    assert listing(tmp_path) == []


def test_help_lists_each_command_in_one_line_and_the_default_commands_options(tmp_path):
    done = command("--help", cwd=tmp_path)
    assert done.returncode == 0
    listed = dict(re.findall(r"^  (play|odds|best-unit)\s+(\S.*)$", done.stdout, re.M))
    assert set(listed) == {"play", "odds", "best-unit"}
    assert "(the default command)" in listed["play"]
    play = command("play", "--help", cwd=tmp_path).stdout
    options = play.split("\noptions:\n")[1]
    assert done.stdout.endswith(f"\noptions of play, the default command:\n{options}")
    for option in ("--casino", "--table", "--currency", "--base-unit", "--balance", "--goal",
                   "--max-loss", "--option", "--seed", "--speed", "--output", "--to"):
        assert option in options
    # Usage lines as a person types them: no braces around choices that hold spaces.
    usages = {name: command(name, "--help", cwd=tmp_path).stdout.split("\n\n")[0]
              for name in ("play", "odds", "best-unit")}
    assert usages == {"play": "usage: tervik-dryrun [play] [options]",
                      "odds": "usage: tervik-dryrun odds [options]",
                      "best-unit": "usage: tervik-dryrun best-unit [options]"}
    assert re.search(r"--casino NAME\s+casino of the simulated table: 'Demo Casino' or\s+"
                     r"'Harbour Casino'", play)


@pytest.mark.parametrize("args",
                         [["--version"], ["odds", "--version"], ["--seed", "3", "--version"]])
def test_version_of_the_command_and_of_the_module(tmp_path, args):
    done = command(*args, cwd=tmp_path)
    as_module = subprocess.run([sys.executable, "-m", "tervik_dryrun", *args],
                               capture_output=True, text=True, cwd=tmp_path)
    assert ((done.returncode, done.stdout) == (as_module.returncode, as_module.stdout)
            == (0, VERSION))


def test_options_stand_before_or_after_the_command(tmp_path):
    settings = ["--base-unit", "2", "--balance", "50", "--goal", "10", "--max-loss", "20"]
    after = command("odds", *settings, "--seed=3", cwd=tmp_path)
    before = command("--seed", "3", *settings[:4], "odds", *settings[4:], cwd=tmp_path)
    assert after.returncode == 0 and after.stderr == ""
    assert (before.returncode, before.stdout) == (0, after.stdout)


def play(output, *args, cwd):
    return command("--speed", "0", "--output", str(output), "--seed", "11", *args, cwd=cwd)


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """Two runs into one output folder, and one into another."""
    cwd = tmp_path_factory.mktemp("cwd")
    shared, other = cwd / "out", cwd / "elsewhere" / "out"
    done = [play(shared, cwd=cwd), play(shared, cwd=cwd), play(other, cwd=cwd)]
    return shared, other, done


RECORD = ("date", "casino", "strategy", "base unit", "initial balance", "goal", "final balance",
          "result", "duration")


def record_printed(stdout):
    line = re.search(r"^ +record: (.*)$", stdout, re.M).group(1)
    fields = re.fullmatch(", ".join(f"{name} (.+)" for name in RECORD), line)
    return list(fields.groups())


def test_the_dry_run_ends_well_and_plays_the_same_each_time(runs):
    shared, other, done = runs
    assert [d.returncode for d in done] == [0, 0, 0], done[0].stderr
    assert [d.stderr for d in done] == ["", "", ""]
    texts = [d.stdout.replace(str(folder), "OUT") for d, folder in
             zip(done, (shared / "run-001", shared / "run-002", other / "run-001"))]
    assert texts[0] == texts[1] == texts[2]
    first = texts[0]
    assert "[1/4]" in first and "[4/4]" in first
    assert "toggleTervikOptions()" in first and "option_menu_tervik" in first
    assert "form file read and emptied by the run" in first
    assert "agrees with the final balance" in first
    assert "      run folder: OUT\n" in first


def test_each_run_has_a_folder_of_its_own_with_exactly_its_artefacts(runs):
    shared, other, done = runs
    assert sorted(os.listdir(shared)) == ["run-001", "run-002"]
    # opened to others as any folder the user makes, not kept private as a temporary one
    umask = os.umask(0)
    os.umask(umask)
    assert (shared / "run-001").stat().st_mode & 0o777 == 0o777 & ~umask
    files = listing(shared / "run-001")
    assert files == listing(shared / "run-002") == listing(other / "run-001")
    assert files == ["balances.csv", "chart.png", "frontend", "frontend/index.html",
                     "frontend/install.diff", "frontend/scripts.js", "outbox",
                     f"outbox/001-tervik-{record_printed(done[0].stdout)[7].lower()}.eml",
                     "runs.csv"]
    printed = re.findall(r"^      [a-z][a-z ]*(?: \([a-z, ]+\))?: (\S+)$", done[1].stdout,
                         re.M)
    assert sorted(printed) == sorted(str(shared / "run-002" / name) for name in
                                     ("", "frontend", "chart.png", "balances.csv", "runs.csv",
                                      files[7]))


def test_the_csv_files_the_mail_and_the_chart_of_a_run(runs):
    shared, _, done = runs
    folder = shared / "run-001"
    record = record_printed(done[0].stdout)
    with open(folder / "runs.csv", newline="") as f:
        assert list(csv.reader(f)) == [
            ["date", "casino", "table", "currency", "strategy", "base_unit", "initial_balance",
             "goal", "balance", "result", "total_time"],
            [*record[:2], "European Roulette", "EUR", *record[2:]]]

    with open(folder / "balances.csv", newline="") as f:
        header, *rows = csv.reader(f)
    assert header == ["spin", "balance"]
    assert [spin for spin, _ in rows] == [str(spin) for spin in range(len(rows))]
    assert all(re.fullmatch(r"\d+\.\d\d", balance) for _, balance in rows)
    assert (float(rows[0][1]), float(rows[-1][1])) == (float(record[4]), float(record[6]))

    (mail_path,) = (folder / "outbox").iterdir()
    raw = mail_path.read_bytes()
    assert raw.count(b"\n") == raw.count(b"\r\n") > 10
    mail = email.message_from_bytes(raw, policy=email.policy.default)
    assert re.fullmatch(r"<\S+@\S+>", mail["Message-ID"])
    assert mail["Subject"] == f"Tervik report: {record[7]} at {record[1]}, European Roulette"
    assert mail["To"] == "player@example.com" and mail["From"]
    body = dict(re.findall(r"^([A-Z][a-z ]+):\s+(.+?)\r?$", mail.get_content(), re.M))
    assert [body[k] for k in ("Casino", "Strategy", "Base unit", "Initial balance", "Goal",
                              "Final balance", "Result", "Duration")] == record[1:]
    assert body["Currency"] == "EUR"

    with Image.open(folder / "chart.png") as chart:
        assert chart.format == "PNG" and chart.size == (900, 550)
        assert chart.text["Title"] == \
            f"Tervik on Red at Demo Casino, European Roulette: {record[7]}"


def test_a_table_account_that_differs_from_the_final_balance_fails_the_run(tmp_path,
                                                                         monkeypatch, capsys):
    settle = Table._settle

    def a_cent_short(table, index, number):
        settle(table, index, number)
        table.account -= 1
    monkeypatch.setattr(Table, "_settle", a_cent_short)
    monkeypatch.chdir(tmp_path)
    parser, commands = cli.build_parser()
    argv = ["--speed", "0", "--output", str(tmp_path / "out"), "--seed", "11"]
    status = cli.play(parser.parse_args(cli.arranged(argv, parser, commands.choices)))
    assert "DIFFERS from the final balance" in capsys.readouterr().out
    assert status == 1


def test_an_option_key_passed_directly_plays_without_the_form_file(tmp_path):
    done = play(tmp_path / "out", "--option", "black", "--table", "French Roulette",
                "--base-unit", "1", "--seed", "5", "--to", "Ann Lee <ann@example.com>",
                cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "form file" not in done.stdout
    assert '[3/4] Live run: "Tervik on Black" (key black), base unit 1, no waiting\n' \
        in done.stdout
    record = record_printed(done.stdout)
    assert record[3] == "1.00" and record[7] in ("Won", "Lost", "Table Limit", "Tied")
    assert all(re.fullmatch(r"\d+\.\d\d", amount) for amount in record[3:7])
    (mail_path,) = (tmp_path / "out" / "run-001" / "outbox").iterdir()
    mail = email.message_from_bytes(mail_path.read_bytes(), policy=email.policy.default)
    assert mail["To"].addresses[0].addr_spec == "ann@example.com"
    with Image.open(tmp_path / "out" / "run-001" / "chart.png") as chart:
        assert chart.text["Title"].startswith("Tervik on Black at Demo Casino, French Roulette: ")


def test_the_odds_step_gives_the_chance_of_each_label_for_the_settings_played(tmp_path):
    done = play(tmp_path / "out", "--option", "red", "--table", "French Roulette",
                "--table-max", "3", "--base-unit", "1", "--balance", "20", "--goal", "30",
                "--max-loss", "1", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    odds = Tervik_Odds.solve(1, 20, 30, 1, la_partage=True, table_max=3)
    assert (f"      exact chances with base unit 1 at French Roulette (a zero gives back half "
            f"the stake), table maximum 3: {table_odds.labels_text(odds)}\n") in done.stdout


def test_best_plays_the_best_exact_chance_at_the_table_and_says_how_the_engine_chose(tmp_path):
    done = play(tmp_path / "out", "--table", "French Roulette", "--base-unit", "best",
                cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    odds = {unit: Tervik_Odds.solve(unit, 100, 20, 50, la_partage=True, table_max=2000)
            for unit in (0.5, 1, 2, 5, 10)}
    best = max(odds, key=lambda unit: odds[unit].probability)
    assert record_printed(done.stdout)[3] == f"{best:.2f}"
    engine = re.search(r"^      engine's optimal base unit among 0.5, 1, 2, 5, 10: (\S+) "
                       r"\(\S+% of 1000 simulated runs, where a zero loses the whole stake\)$",
                       done.stdout, re.M).group(1)
    said = "" if engine == str(best) else f"; the engine's simulated search would play {engine}"
    assert (f"      best base unit by exact chance at French Roulette (a zero gives back half "
            f"the stake), table maximum 2000: {best} "
            f"({table_odds.percent(odds[best].probability)}), played{said}\n") in done.stdout
    assert re.search(rf"^      engine's success percentage with base unit {best}: \S+% of 1000 "
                     r"simulated runs, where a zero loses the whole stake$", done.stdout, re.M)


def test_no_eligible_candidate_is_said_and_never_shown_as_a_chance(tmp_path):
    done = play(tmp_path / "out", "--goal", "0.4", "--base-unit", "0.1", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert ("      engine's optimal base unit among 0.5, 1, 2, 5, 10: none is eligible, each "
            "being above the goal, the balance or the maximum loss\n") in done.stdout
    assert "0.0%" not in done.stdout


@pytest.mark.parametrize("sent, status, said", [
    (signal.SIGINT, 130, "tervik-dryrun: interrupted\n"),
    (signal.SIGTERM, 143, "tervik-dryrun: terminated\n"),
])
def test_ctrl_c_or_a_kill_ends_a_play_with_one_line_and_nothing_left(tmp_path, sent, status,
                                                                      said):
    output = tmp_path / "new" / "out"
    # At real time the live run waits for every round of the table.
    running = subprocess.Popen([SCRIPT, "--speed", "1", "--output", str(output)], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for line in running.stdout:
            if line.startswith("Velbrin says"):
                break
        assert output.exists()
        running.send_signal(sent)
        rest, err = running.communicate(timeout=60)
    finally:
        running.kill()
    assert running.returncode == status
    assert err == said
    assert "[4/4]" not in rest
    assert listing(tmp_path) == []


def test_a_later_run_removes_what_a_killed_run_left_and_only_that(tmp_path):
    output, temp = tmp_path / "out", tmp_path / "temp"
    temp.mkdir()
    env = dict(os.environ, TMPDIR=str(temp))
    running = subprocess.Popen([SCRIPT, "--speed", "1", "--output", str(output)], cwd=tmp_path,
                               env=env, stdout=subprocess.PIPE, text=True)
    try:
        for line in running.stdout:
            if line.startswith("Velbrin says"):
                break
    finally:
        running.kill()
        running.communicate()
    left = [folder.name for folder in (*output.iterdir(), *temp.iterdir())]
    assert [name.startswith(kind) for name, kind in zip(left, (".partial-", "tervik-appdata-"))] \
        == [True, True]
    # Folders of a run that is still going, here and on another machine, stay.
    host = socket.gethostname()
    live = [output / f".partial-{os.getpid()}-{host}-live", temp / "tervik-appdata-1-elsewhere-x",
            temp / f"tervik-appdata-{os.getpid()}-{host}-live"]
    for folder in live:
        folder.mkdir()
    done = command("--speed", "0", "--output", str(output), cwd=tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    assert sorted(output.iterdir()) == sorted([output / "run-001", live[0]])
    assert sorted(temp.iterdir()) == sorted(live[1:])


def test_ctrl_c_during_a_live_run_on_a_terminal_ends_the_progress_line_first(tmp_path):
    import pty

    main, terminal = pty.openpty()
    # At 100x the run's hour or two of table time lasts a minute or more.
    running = subprocess.Popen([SCRIPT, "--speed", "100"], cwd=tmp_path,
                               stdin=subprocess.DEVNULL, stdout=terminal, stderr=terminal)
    os.close(terminal)
    seen = b""
    try:
        while b"Live Stats: Tervik  spin" not in seen:
            seen += os.read(main, 4096)
        running.send_signal(signal.SIGINT)
        while chunk := read_or_end(main):
            seen += chunk
        assert running.wait(timeout=60) == 130
    finally:
        running.kill()
        os.close(main)
    before, said, after = seen.decode().rpartition("tervik-dryrun: interrupted")
    assert said and before.endswith("\n") and after == "\r\n"


def read_or_end(fd):
    try:
        return os.read(fd, 4096)
    except OSError:  # the terminal's other end has closed
        return b""


# Holds the command at the import of one module until the test has signalled it.
HOLD_AT_IMPORT = """
import os, sys
class Hold:
    def find_spec(self, name, path=None, target=None):
        if name == os.environ["HOLD_AT"]:
            sys.meta_path.remove(self)
            os.write(1, b"importing\\n")
            os.read(0, 1)  # ended by the signal's handler, or by the test closing stdin
        return None
sys.meta_path.insert(0, Hold())
"""


@pytest.mark.parametrize("sent, status, said", [
    (signal.SIGINT, 130, "tervik-dryrun: interrupted\n"),
    (signal.SIGTERM, 143, "tervik-dryrun: terminated\n"),
])
@pytest.mark.parametrize("args, module", [
    (["odds"], "tervik_dryrun.cli"), (["odds"], "Tervik_Odds"), ([], "matplotlib"),
])
def test_a_signal_while_the_command_still_imports_is_one_line_too(tmp_path, sent, status, said,
                                                                  args, module):
    (tmp_path / "sitecustomize.py").write_text(HOLD_AT_IMPORT)
    env = dict(os.environ, PYTHONPATH=str(tmp_path), HOLD_AT=module)
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    running = subprocess.Popen([SCRIPT, *args], cwd=cwd, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert running.stdout.readline() == "importing\n"
        running.send_signal(sent)
        rest, err = running.communicate(timeout=60)
    finally:
        running.kill()
    assert (running.returncode, err, rest) == (status, said, "")
    assert listing(cwd) == []


@pytest.mark.parametrize("args", [["odds"], ["--speed", "0"]])
def test_a_reader_that_stops_early_ends_the_output_without_a_traceback(tmp_path, args):
    reader, writer = os.pipe()
    os.close(reader)  # gone before the first line, as `| head -0` is
    try:
        done = subprocess.run([SCRIPT, *args], cwd=tmp_path, stdout=writer,
                              stderr=subprocess.PIPE, timeout=120)
    finally:
        os.close(writer)
    assert (done.returncode, done.stderr) == (1, b"")
    assert listing(tmp_path) == []


def test_a_plain_install_says_which_extra_the_dry_run_needs(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys._base_executable, "-m", "venv", str(venv)], check=True)
    subprocess.run([venv / "bin" / "python", "-m", "pip", "install", "--quiet", str(ROOT)],
                   check=True, capture_output=True)
    script = venv / "bin" / "tervik-dryrun"
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    assert command("--version", cwd=cwd, script=script).stdout == VERSION
    for args, name in (([], "play"), (["best-unit"], "best-unit")):
        done = command(*args, cwd=cwd, script=script)
        assert (done.returncode, done.stdout) == (2, "")
        assert done.stderr == (f"tervik-dryrun: error: {name} needs matplotlib to draw its "
                               f"chart: install the extra dryrun from the source tree, "
                               f"pip install '.[dryrun]'\n")
    assert listing(cwd) == []
    # The odds draw nothing: they need none of the extra.
    done = command("odds", "--base-unit", "2", "--balance", "50", "--goal", "10", cwd=cwd,
                   script=script)
    assert (done.returncode, done.stderr) == (0, "") and "exact chance" in done.stdout
