"""Argument types and the settings options the dry run's commands share, with their checks."""

import argparse
import math
import os
import shlex
import time
from decimal import Decimal, InvalidOperation
from email.headerregistry import Address, HeaderRegistry

from .catalogue import CASINOS, CURRENCIES, TABLES
from .entry import PROG

DAY = 24 * 3600  # seconds
DRAWING = ("matplotlib",)  # what a command that draws a chart needs of the extra dryrun


CHART_FORMATS = {".png": "png", "": "png", ".svg": "svg", ".pdf": "pdf"}  # suffix -> format


class SettingsError(Exception):
    """Settings that each pass their own check but do not go together."""


def chart_format(path, option="--chart"):
    """The format a chart is drawn in at `path`, by its suffix; SettingsError for any other."""
    if path.is_dir():
        raise SettingsError(f"{option} {path}: a folder, not a file")
    form = CHART_FORMATS.get(path.suffix.lower())
    if form is None:
        raise SettingsError(f"{option} {path}: a chart is drawn as .png, .svg or .pdf, "
                            f"not {path.suffix}")
    return form


class Formatter(argparse.HelpFormatter):
    """Lists the commands as the options are listed, without a heading line of their own."""

    def _format_action(self, action):
        if isinstance(action, argparse._SubParsersAction):
            return "".join(map(self._format_action, action._get_subactions()))
        return super()._format_action(action)


class Parser(argparse.ArgumentParser):
    def __init__(self, *args, usage="%(prog)s [options]", **kwargs):
        # Options may stand before the command (see cli.py), which needs each
        # of them spelt in full to tell it from its value.
        super().__init__(*args, usage=usage, allow_abbrev=False, formatter_class=Formatter,
                         **kwargs)

    def error(self, message):
        self.exit(2, f"{PROG}: error: {message} (see {PROG} --help)\n")


def amount(text):
    try:
        value = Decimal(text)
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"not an amount: {text!r}") from None
    if not value.is_finite() or value <= 0:
        raise argparse.ArgumentTypeError(f"must be an amount above 0: {text!r}")
    if value.as_tuple().exponent < -2:
        raise argparse.ArgumentTypeError(f"at most two decimals: {text!r}")
    # The engine and the odds work on floats: an amount beyond them overflows there.
    if not math.isfinite(float(value)):
        raise argparse.ArgumentTypeError(f"too large: {text!r}")
    return int(value) if value == value.to_integral_value() else float(value)


def base_unit(text):
    return text if text == "best" else amount(text)


def speed(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    # Below real time a run of a simulated hour or two would take days.
    if not math.isfinite(value) or not (value == 0 or value >= 1):
        raise argparse.ArgumentTypeError(f"must be 0 or at least 1: {text!r}")
    return value


def address(text):
    """One mail address, as the `email` package reads a To header."""
    if any(not char.isprintable() for char in text):
        raise argparse.ArgumentTypeError(f"a line break or control character in {text!r}")
    try:
        header = HeaderRegistry()("To", text)
        (group,) = header.groups
        (found,) = group.addresses
    except Exception:  # not one, or so malformed that the parser itself fails on it
        found = None
    if found is None or header.defects or group.display_name is not None \
            or not found.username or not found.domain:
        raise argparse.ArgumentTypeError(f"not one mail address: {text!r}")
    if found.domain.isascii():
        return text
    # A mail header holds a domain in its ASCII form only.
    try:
        domain = found.domain.encode("idna").decode("ascii")
    except UnicodeError:
        raise argparse.ArgumentTypeError(f"not one mail address: {text!r}") from None
    return str(Address(found.display_name, found.username, domain))


def refuse_stalled(balance, goal, max_loss, stakes):
    """Refuses amounts so large that a stake would not change the balance, as the engine
    rounds it, so that a run could never end."""
    for reach, given in ((balance + goal, f"--goal {goal}"),
                         (balance - max_loss, f"--max-loss {max_loss}")):
        for stake in stakes:
            # A balance takes the stake's type at its first spin, as in the engine.
            then = round(reach - stake, 2)
            if round(then + stake, 2) == then or round(then - stake, 2) == then:
                raise SettingsError(f"--balance {balance} with {given}: amounts this large "
                                    f"cannot be played, since a stake of {stake} would not "
                                    f"change the balance as the engine rounds it")


def refuse_far_time_zone():
    """Refuses a local time zone a day or more from UTC, in which no mail can be dated."""
    offset = time.localtime().tm_gmtoff
    if abs(offset) >= DAY:
        zone = os.environ.get("TZ")
        raise SettingsError(f"the time zone {f'TZ={zone}' if zone else 'of this machine'} is a "
                            f"day or more from UTC (UTC{offset / 3600:+g}), so the report "
                            f"mail cannot be dated: set TZ to a zone within 24 hours of UTC")


def one_of(choices):
    """The choices as a user types them: 'Demo Casino' or 'Harbour Casino'."""
    *first, last = map(shlex.quote, choices)
    return f"{', '.join(first)} or {last}" if first else last


def add_table_options(parser, defaults):
    """--casino, --table and --currency: where the strategy plays."""
    parser.add_argument("--casino", choices=CASINOS, default=defaults.casino, metavar="NAME",
                        help=f"casino of the simulated table: {one_of(CASINOS)} "
                             f"(default: %(default)s)")
    parser.add_argument("--table", choices=tuple(TABLES), default=defaults.table,
                        metavar="NAME",
                        help=f"table: {one_of(TABLES)}; at a la partage table (French Roulette) "
                             f"a zero gives back half an even-money stake (default: %(default)s)")
    parser.add_argument("--currency", choices=tuple(CURRENCIES), default=defaults.currency,
                        metavar="CODE",
                        help=f"account currency, {one_of(CURRENCIES)}, which decides the chips "
                             f"and the candidate base units (default: %(default)s)")


def add_table_max(parser):
    parser.add_argument("--table-max", type=amount, default=None, metavar="AMOUNT",
                        help="even-money maximum of the table, instead of the table's own")


def add_money_options(parser, defaults, max_loss_help="largest loss accepted"):
    """--balance, --goal and --max-loss: the bounds of a run."""
    parser.add_argument("--balance", type=amount, default=defaults.balance, metavar="AMOUNT",
                        help="balance at the start (default: %(default)s)")
    parser.add_argument("--goal", type=amount, default=defaults.goal, metavar="AMOUNT",
                        help="profit sought above the starting balance (default: %(default)s)")
    parser.add_argument("--max-loss", type=amount, default=defaults.max_loss, metavar="AMOUNT",
                        help=max_loss_help + " (default: %(default)s)")
