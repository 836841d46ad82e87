"""The dry run's stand-in for the host's main module `Velbrin`.

`Velbrin` holds one session at one simulated table and offers the operations
the engine calls, as bound methods; `module()` packs them into a module object
that the dry run registers as `Velbrin` itself, so nothing named `Velbrin` is
ever installed where it could shadow a real host.
"""

import csv
import email.policy
import email.utils
import itertools
import json
import os
import pathlib
import tempfile
import types
from email.message import EmailMessage

from .catalogue import CURRENCIES, TABLES
from .table import FIELDS, Table, to_cents

CLICKS = {
    "click_on_red": "red",
    "click_on_black": "black",
    "click_on_even": "even",
    "click_on_odd": "odd",
    "click_on_first_half": "low",
    "click_on_second_half": "high",
}

OPERATIONS = (
    "get_base_units", "is_light", "mute", "speak_message", "max_bets", "can_I_bet",
    "bet_time_closed", "find_best_combination", "click_at_base_unit", *CLICKS,
    "result_check", "la_partage_tables", "format_time", "save_balance", "save_data",
    "send_email",
)

# Simulated seconds the host spends on one look at the table.
LOOK = 0.25
POLL = 0.5

MESSAGES = ("Please wait, the table is getting ready.", "The table is ready. Good luck!")

# The engine's summary record, with the session's table and currency after the casino.
RECORD_HEADER = ("date", "casino", "table", "currency", "strategy", "base_unit",
                 "initial_balance", "goal", "balance", "result", "total_time")
BALANCES_HEADER = ("spin", "balance")
# What each value of the engine's summary record is, and which of them are amounts.
RECORD_FIELDS = ("date", "casino", "strategy", "base unit", "initial balance", "goal",
                 "final balance", "result", "duration")
RECORD_AMOUNTS = range(3, 7)


def money(amount):
    """An amount with two decimals, or all of its own where it has more."""
    return f"{amount:.2f}" if round(amount, 2) == amount else str(amount)


def record_cells(record):
    """The summary record's values as written, the amounts with two decimals."""
    return [money(value) if i in RECORD_AMOUNTS else str(value) for i, value in enumerate(record)]


def la_partage_tables():
    return [name for name, sheet in TABLES.items() if sheet["la_partage"]]


def format_time(seconds):
    minutes, secs = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours:02d}:{minutes:02d}:{secs:02d}"


def chips_for(currency, amount):
    """Splits an amount into the fewest chips of the currency, largest first."""
    left = to_cents(amount)
    combination = {}
    for chip in sorted(CURRENCIES[currency]["chips"], reverse=True):
        count, left = divmod(left, to_cents(chip))
        if count:
            combination[chip] = count
    if left:
        raise ValueError(f"{amount} {currency} cannot be made up from chips")
    return combination


def save_form(path, form):
    """Saves the host's form as the engine reads it: whole, or not yet at all.

    The form is written to a new file beside the form file, which then takes
    its place at once: an engine that reads the form file meanwhile sees either
    the old form or the new one, never part of it.
    """
    path = pathlib.Path(path)
    fd, part = tempfile.mkstemp(prefix=f".{path.name}-", dir=path.parent)
    try:
        with open(fd, "w") as f:  # the default text encoding, the engine's
            json.dump(form, f)
        os.replace(part, path)
    except BaseException:
        os.unlink(part)
        raise


def append_rows(path, header, rows):
    new = not path.exists()
    with open(path, "a", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        if new:
            writer.writerow(header)
        writer.writerows(rows)


class Velbrin:
    """One session of the stand-in host at one table of one casino."""

    def __init__(self, casino, table, currency, balance, clock, output, seed,
                 table_max=None, light_seconds=4, echo=print):
        sheet = TABLES[table]
        limits = list(sheet["limits"])
        if table_max is not None:
            limits[6] = table_max
        self.casino = casino
        self.currency = currency
        self.clock = clock
        self.output = pathlib.Path(output)
        self.echo = echo
        self.table = Table(table, clock, seed, limits, sheet["la_partage"], balance,
                           light_seconds)
        self.records = []
        self.mails = []
        self._chip = None
        self._spins = None  # the spins of save_balance, until their balances follow
        self._messages = itertools.cycle(MESSAGES)
        for name, field in CLICKS.items():
            setattr(self, name, self._clicker(field))

    def module(self):
        """A module object named `Velbrin` whose operations act on this session."""
        module = types.ModuleType("Velbrin", "Stand-in host operations of a dry run.")
        for name in OPERATIONS:
            setattr(module, name, getattr(self, name))
        return module

    def _at(self, casino, table):
        if (casino, table) != (self.casino, self.table.name):
            raise ValueError(f"no session at {table!r} of {casino!r}")
        return self.table

    def get_base_units(self, casino, table, currency):
        self._at(casino, table)
        return list(CURRENCIES[currency]["base_units"])

    def is_light(self, casino, table):
        table = self._at(casino, table)
        self.clock.sleep(LOOK)
        return table.is_light()

    def mute(self, casino, table):
        self._at(casino, table)
        self.echo(f"Velbrin: sound of {table} at {casino} muted")

    def speak_message(self):
        self.echo(f'Velbrin says: "{next(self._messages)}"')

    def max_bets(self, casino, table):
        return list(self._at(casino, table).limits)

    def _wait(self, table, betting):
        while table.betting_open() != betting:
            self.clock.sleep(POLL)

    def can_I_bet(self, casino, table, key):
        # The host watches for the betting window; while the ball is in play it
        # waits for the next one.
        table = self._at(casino, table)
        if key not in FIELDS:
            raise ValueError(f"no field {key!r} on the layout")
        self._wait(table, betting=True)
        return True

    def bet_time_closed(self, casino, table, key):
        table = self._at(casino, table)
        self._wait(table, betting=False)
        return True

    def find_best_combination(self, casino, table, currency, amount, version):
        self._at(casino, table)
        return chips_for(currency, amount)

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance, version):
        self._at(casino, table)
        if chip not in CURRENCIES[currency]["chips"]:
            raise ValueError(f"no chip of {chip} {currency}")
        self._chip = to_cents(chip)

    def _clicker(self, field):
        def click(casino, table):
            table = self._at(casino, table)
            if self._chip is None:
                raise ValueError("no chip selected")
            table.place(field, self._chip)
        click.__name__ = f"click_on_{field}"
        return click

    def result_check(self, casino, table, which):
        if which != 1:
            raise ValueError("only the latest result can be read")
        return self._at(casino, table).last_number()

    la_partage_tables = staticmethod(la_partage_tables)
    format_time = staticmethod(format_time)

    def save_balance(self, values):
        # A run hands over its spins, then its balances: one row per spin once both are in.
        if self._spins is None:
            self._spins = list(values)
            return
        spins, self._spins = self._spins, None
        append_rows(self.output / "balances.csv", BALANCES_HEADER,
                    ((spin, money(balance)) for spin, balance in zip(spins, values,
                                                                    strict=True)))

    def save_data(self, record):
        self.records.append(list(record))
        cells = record_cells(record)
        row = [*cells[:2], self.table.name, self.currency, *cells[2:]]
        append_rows(self.output / "runs.csv", RECORD_HEADER, [row])

    def send_email(self, casino, table, to_addr, result, currency, base_unit, initial_balance,
                   balance, goal, total_time, strategy, from_addr):
        """Writes the report mail to the outbox instead of sending it."""
        mail = EmailMessage(policy=email.policy.SMTP)  # CRLF line ends, as sent
        mail["From"] = from_addr
        mail["To"] = to_addr
        mail["Subject"] = f"{strategy} report: {result} at {casino}, {table}"
        mail["Date"] = email.utils.formatdate(self.clock.time(), localtime=True)
        # A domain of its own spares the look-up of this machine's name.
        sender_domain = email.utils.parseaddr(from_addr)[1].rpartition("@")[2]
        mail["Message-ID"] = email.utils.make_msgid(domain=sender_domain or "localhost")
        rows = (("Casino", casino), ("Table", table), ("Result", result),
                ("Currency", currency), ("Base unit", money(base_unit)),
                ("Initial balance", money(initial_balance)), ("Final balance", money(balance)),
                ("Goal", money(goal)), ("Duration", total_time), ("Strategy", strategy))
        body = "\n".join(f"{label + ':':<17}{value}" for label, value in rows)
        mail.set_content(f"Your {strategy} run has ended.\n\n{body}\n")
        outbox = self.output / "outbox"
        outbox.mkdir(parents=True, exist_ok=True)
        number = len(list(outbox.glob("*.eml"))) + 1
        path = outbox / f"{number:03d}-{strategy}-{result}.eml".lower().replace(" ", "-")
        path.write_bytes(mail.as_bytes())
        self.mails.append(path)
