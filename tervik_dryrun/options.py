"""Argument types and the settings options the dry run's commands share."""

import argparse
import math
from decimal import Decimal, InvalidOperation

from .velbrin import CASINOS, CURRENCIES, TABLES

PROG = "tervik-dryrun"


class SettingsError(Exception):
    """Settings that each pass their own check but do not go together."""


class Parser(argparse.ArgumentParser):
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
    return int(value) if value == value.to_integral_value() else float(value)


def base_unit(text):
    return text if text == "best" else amount(text)


def speed(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value) or value < 0:
        raise argparse.ArgumentTypeError(f"must be 0 or more: {text!r}")
    return value


def add_table_options(parser, defaults):
    """--casino, --table and --currency: where the strategy plays."""
    parser.add_argument("--casino", choices=CASINOS, default=defaults.casino,
                        help="casino of the simulated table (default: %(default)s)")
    parser.add_argument("--table", choices=tuple(TABLES), default=defaults.table,
                        help="table; at a la partage table (French Roulette) a zero gives back "
                             "half an even-money stake (default: %(default)s)")
    parser.add_argument("--currency", choices=tuple(CURRENCIES), default=defaults.currency,
                        help="account currency, which decides the chips and the candidate "
                             "base units (default: %(default)s)")


def add_money_options(parser, defaults, max_loss_help="largest loss accepted"):
    """--balance, --goal and --max-loss: the bounds of a run."""
    parser.add_argument("--balance", type=amount, default=defaults.balance, metavar="AMOUNT",
                        help="balance at the start (default: %(default)s)")
    parser.add_argument("--goal", type=amount, default=defaults.goal, metavar="AMOUNT",
                        help="profit sought above the starting balance (default: %(default)s)")
    parser.add_argument("--max-loss", type=amount, default=defaults.max_loss, metavar="AMOUNT",
                        help=max_loss_help + " (default: %(default)s)")
