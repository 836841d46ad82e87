"""The close-out of a live run: its length and date, what it saves and mails,
and the graph window's run."""

import pytest

import recording
import Velbrin
from live_support import ARGS, SENDER, clock, run, saved, until_passes  # noqa: F401


@pytest.mark.parametrize("start, end, seconds", [(0.0, 59.9, 59), (1000.0, 1060.0, 60),
                                                 (1000.5, 1000.9, 0)])
def test_the_run_length_is_cut_to_whole_seconds(clock, start, end, seconds):
    clock.times = [start, end]
    run(goal=0)
    assert recording.calls("format_time") == [("format_time", (seconds,))]


def test_the_record_and_the_mail_of_a_run(clock):
    until_passes(2)
    Velbrin.script("result_check", 2, 2)
    Velbrin.script("format_time", total_time := object())
    run(base_unit=0.125, goal=5)
    spins, balances, record, mail = saved()
    assert (spins, balances) == ([0, 1, 2], [100, 99.88, 99.76])
    assert record == ["05/03/2025", "Casino", "Tervik", 0.125, 100, 5, 99.76, "Table Limit",
                      total_time]
    assert mail.args == ("Casino", "Table 1", "user@example.com", "Table Limit", "EUR", 0.125,
                         100, 99.76, 5, total_time, "Tervik")
    assert mail.kwargs == {"from_addr": SENDER}
    assert record[7] is mail.args[3] and record[8] is mail.args[9] is total_time


@pytest.mark.parametrize("liveStats", [False, 0, "", None, []])
def test_without_the_graph_the_run_returns_right_after_the_mail(clock, liveStats):
    until_passes(1)
    assert run(liveStats=liveStats) is None
    names = recording.names()
    assert names[-1] == "send_email"
    assert not {"LiveGraph", "update_graph", "keep_alive", "run"} & set(names)


def test_the_graph_is_handed_the_runs_own_lists_which_keep_growing(clock):
    until_passes(3)
    run(liveStats="yes")
    spins, balances, _, _ = saved()
    updates = [c for c in recording.log if c.name == "update_graph"]
    assert all(u.raw[1] is spins and u.raw[2] is balances for u in updates[1:])
    assert [len(u.args[1]) for u in updates] == [1, 2, 3, 4]
    assert recording.names()[-2:] == ["send_email", "run"]


def test_a_failing_save_keeps_the_record_and_the_mail_back(clock):
    Velbrin.script("save_balance", None, OSError("disk full"))
    with pytest.raises(OSError, match="disk full"):
        run(goal=0, liveStats=True)
    assert recording.names()[-3:] == ["format_time", "save_balance", "save_balance"]
