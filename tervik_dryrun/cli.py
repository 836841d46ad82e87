"""Command line of the dry run: `tervik-dryrun [play] [options]` and further commands."""

import dataclasses
import pathlib
import sys

from . import odds_commands
from .install import InstallError
from .play import FORM, LABELS, Settings, dry_run
from .options import (PROG, Parser, SettingsError, add_money_options, add_table_options,
                      amount, base_unit, speed)
from .table import to_cents
from .velbrin import CURRENCIES


def add_play_options(parser):
    d = Settings()
    add_table_options(parser, d)
    parser.add_argument("--base-unit", type=base_unit, default=d.base_unit, metavar="AMOUNT",
                        help="base stake of the progression, a multiple of the currency's "
                             "smallest chip, or 'best' for the optimal candidate "
                             "(default: %(default)s)")
    add_money_options(parser, d, "largest loss accepted, at most the balance")
    parser.add_argument("--option", choices=(*LABELS, *LABELS.values(), FORM), default=d.option,
                        metavar="OPTION",
                        help="the even-money chance to bet: an option label such as "
                             "'Tervik on Red', an option key (red, black, even, odd, low, high), "
                             "or 'form' to hand --form-option over in the host's form file "
                             "(default: %(default)s)")
    parser.add_argument("--form-option", choices=tuple(LABELS), default=d.form_option,
                        metavar="LABEL",
                        help="option label the form file holds with --option form "
                             "(default: %(default)s)")
    parser.add_argument("--table-max", type=amount, default=None, metavar="AMOUNT",
                        help="even-money maximum of the table, instead of the table's own")
    parser.add_argument("--seed", type=int, default=d.seed,
                        help="seed of the wheel and of the odds (default: %(default)s)")
    parser.add_argument("--speed", type=speed, default=d.speed,
                        help="simulated seconds per real second; 0 plays without waiting "
                             "(default: %(default)g)")
    parser.add_argument("--output", type=pathlib.Path, default=d.output, metavar="FOLDER",
                        help="folder for the front end copy, the chart, the CSV files and the "
                             "outbox (default: %(default)s)")
    parser.add_argument("--to", dest="to_addr", default=d.to_addr, metavar="ADDRESS",
                        help="recipient of the report mail, which is written, never sent "
                             "(default: %(default)s)")
    parser.set_defaults(func=play)


def checked_settings(args):
    settings = Settings(**{f.name: getattr(args, f.name) for f in dataclasses.fields(Settings)})
    if settings.max_loss > settings.balance:
        raise SettingsError(f"--max-loss {settings.max_loss} is more than the balance "
                            f"{settings.balance}")
    smallest = min(CURRENCIES[settings.currency]["chips"])
    if settings.base_unit != "best" and to_cents(settings.base_unit) % to_cents(smallest):
        raise SettingsError(f"--base-unit {settings.base_unit} is no multiple of the smallest "
                            f"{settings.currency} chip, {smallest}")
    return settings


def play(args):
    settings = checked_settings(args)
    print(f"Tervik dry run at {settings.casino}, {settings.table}, {settings.currency}: balance "
          f"{settings.balance}, goal +{settings.goal}, maximum loss {settings.max_loss}, "
          f"seed {settings.seed}")
    try:
        outcome = dry_run(settings)
    except InstallError as error:
        print(f"{PROG}: error: {error}", file=sys.stderr)
        return 1
    record = outcome.record
    print(f"[4/4] Result: {record[7]}")
    print(f"      record: {', '.join(str(value) for value in record)}")
    agrees = to_cents(record[6]) == outcome.table_cents
    print(f"      table account {outcome.table_cents / 100:.2f}: "
          + ("agrees with the final balance" if agrees else "DIFFERS from the final balance"))
    for fault in outcome.table_faults:
        print(f"      table: {fault}")
    print(f"      chart: {outcome.chart}")
    print(f"      CSV files: {outcome.balances}, {outcome.runs}")
    print(f"      mail: {outcome.mail} (written, not sent)")
    return 0 if agrees and not outcome.table_faults else 1


def build_parser():
    parser = Parser(prog=PROG, description="Dry run of the Tervik strategy against a simulated "
                                           "table.")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    player = commands.add_parser(
        "play", prog=PROG, help="play the dry run (the default command)",
        description="Installs Tervik into a copy of a sample host front end, prints the odds "
                    "of the settings and the optimal base unit, and plays a live run against a "
                    "simulated single-zero table on an accelerated clock; the chart, the CSV "
                    "files and the report mail go to the output folder.")
    add_play_options(player)
    odds_commands.register(commands)
    return parser, commands


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    parser, commands = build_parser()
    others = [name for name in commands.choices if name != "play"]
    if others:
        commands.choices["play"].epilog = (
            f"Other commands: {', '.join(others)} (see {PROG} COMMAND --help).")
    # Playing is the default: anything that does not start with a command is for it.
    if not argv or argv[0] not in commands.choices:
        argv.insert(0, "play")
    args = parser.parse_args(argv)
    try:
        return args.func(args)
    except SettingsError as error:
        commands.choices[args.command].error(str(error))
