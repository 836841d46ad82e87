"""What the live-run tests share: a fake clock, a fixed date, the host fixture
and a run with plain default arguments."""

import datetime

import pytest

import recording
import Tervik
import Velbrin

TODAY = datetime.datetime(2025, 3, 5, 21, 45, 10)
SENDER = "reports@tervik-strategy.com"

ARGS = dict(casino="Casino", table="Table 1", currency="EUR", base_unit=1, initial_balance=100,
            goal=10, max_loss=50, number="red", to_addr="user@example.com", version="v2",
            liveStats=False)


class FakeClock:
    """Stands in for the module `time`: sleeping only moves the clock on."""

    def __init__(self, now=1000.0):
        self.now = now
        self.times = []  # answers for time() before it falls back to now

    def time(self):
        recording.record("time", ())
        return self.times.pop(0) if self.times else self.now

    def sleep(self, seconds):
        recording.record("sleep", (seconds,))
        self.now += seconds


class FixedDate:
    """Stands in for the class datetime."""

    @staticmethod
    def now():
        return TODAY


@pytest.fixture
def clock(monkeypatch, tmp_path):
    Velbrin.reset()
    fake = FakeClock()
    monkeypatch.setattr(Tervik, "time", fake)
    monkeypatch.setattr(Tervik, "datetime", FixedDate)
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return fake


def run(**overrides):
    return Tervik.Tervik_Strategy(**{**ARGS, **overrides})


def saved():
    """What the close-out handed over: spins, balances, the record and the mail."""
    spins, balances = (c.raw[0] for c in recording.log if c.name == "save_balance")
    (record,) = (c.raw[0] for c in recording.log if c.name == "save_data")
    (mail,) = (c for c in recording.log if c.name == "send_email")
    return spins, balances, record, mail


def until_passes(count):
    """A table maximum that holds for `count` passes and then is 0, for the
    loop test and the result label alike."""
    Velbrin.script("max_bets", *([[0] * 6 + [Velbrin.TABLE_MAXIMUM]] * count), [0] * 7, [0] * 7)
