"""Command line of the dry run: `tervik-dryrun [COMMAND] [options]`, playing by default."""

import dataclasses
import functools
import importlib.metadata
import importlib.util
import os
import pathlib
import sys

from . import odds_commands, settings_map, table_odds
from .catalogue import CURRENCIES, smallest_chip
from .install import InstallError
from .options import (DRAWING, PROG, Parser, SettingsError, add_money_options,
                      add_table_max, add_table_options, address, amount, base_unit,
                      refuse_far_time_zone, refuse_stalled, speed)
from .play import dry_run
from .settings import FORM, LABELS, Settings
from .staging import keep_run, staging
from .table import to_cents
from .velbrin import RECORD_FIELDS, record_cells

DEFAULT_COMMAND = "play"
OPTIONS = "\noptions:\n"  # the heading of a command's options in its help
FLAGS = ("-h", "--help", "--version")  # the only options that take no value


def add_play_options(parser):
    d = Settings()
    add_table_options(parser, d)
    parser.add_argument("--base-unit", type=base_unit, default=d.base_unit, metavar="AMOUNT",
                        help="base stake of the progression, a multiple of the currency's "
                             "smallest chip, or 'best' for the candidate base unit of the best "
                             "exact chance at the table (default: %(default)s)")
    add_money_options(parser, d, "largest loss accepted, at most the balance")
    parser.add_argument("--option", choices=(*LABELS, *LABELS.values(), FORM), default=d.option,
                        metavar="OPTION",
                        help="the even-money chance to bet: an option label such as "
                             "'Tervik on Red', an option key (red, black, even, odd, low, high), "
                             "or 'form' to hand --form-option over in the host's form file "
                             "(default: %(default)s)")
    parser.add_argument("--form-option", choices=tuple(LABELS), metavar="LABEL",
                        help=f"option label the form file holds with --option form "
                             f"(default: {d.form_option})")
    add_table_max(parser)
    parser.add_argument("--seed", type=int, default=d.seed,
                        help="seed of the wheel and of the odds (default: %(default)s)")
    parser.add_argument("--speed", type=speed, default=d.speed,
                        help="simulated seconds per real second, at least 1; 0 plays without "
                             "waiting (default: %(default)g)")
    parser.add_argument("--output", type=pathlib.Path, default=d.output, metavar="FOLDER",
                        help="folder that receives a new folder run-NNN for each run, with the "
                             "front end copy, the chart, the CSV files and the outbox "
                             "(default: %(default)s)")
    parser.add_argument("--to", dest="to_addr", type=address, default=d.to_addr,
                        metavar="ADDRESS",
                        help="recipient of the report mail, which is written, never sent "
                             "(default: %(default)s)")
    parser.set_defaults(func=play, needs=DRAWING)


def checked_settings(args):
    if args.form_option is None:
        args.form_option = Settings.form_option
    elif args.option != FORM:
        raise SettingsError(f"--form-option {args.form_option!r} goes with --option form only, "
                            f"and --option {args.option!r} bets without the form file")
    settings = Settings(**{f.name: getattr(args, f.name) for f in dataclasses.fields(Settings)})
    if settings.max_loss > settings.balance:
        raise SettingsError(f"--max-loss {settings.max_loss} is more than the balance "
                            f"{settings.balance}")
    smallest = smallest_chip(settings.currency)
    if settings.base_unit != "best" and to_cents(settings.base_unit) % to_cents(smallest):
        raise SettingsError(f"--base-unit {settings.base_unit} is no multiple of the smallest "
                            f"{settings.currency} chip, {smallest}")
    # The odds play every candidate, and the live run the base unit.
    candidates = CURRENCIES[settings.currency]["base_units"]
    stakes = [*candidates,
              *([] if settings.base_unit == "best" else [settings.base_unit])]
    refuse_stalled(settings.balance, settings.goal, settings.max_loss, stakes)
    if settings.base_unit == "best" and not any(
            table_odds.eligible(unit, settings.balance, settings.goal, settings.max_loss)
            for unit in candidates):
        raise SettingsError(f"--base-unit best: none of the candidates "
                            f"{', '.join(map(str, candidates))} is eligible, each being above the "
                            f"goal {settings.goal}, the balance or the maximum loss")
    refuse_far_time_zone()
    return settings


def play(args):
    settings = checked_settings(args)
    with staging(settings.output, "--output") as folder:
        echo = functools.partial(print, flush=True)
        echo(f"Tervik dry run at {settings.casino}, {settings.table}, {settings.currency}: "
             f"balance {settings.balance}, goal +{settings.goal}, maximum loss "
             f"{settings.max_loss}, seed {settings.seed}")
        try:
            outcome = dry_run(settings, folder, echo)
            run_folder = keep_run(folder, settings.output)
        except BrokenPipeError:
            raise
        except (InstallError, OSError) as error:
            print(f"{PROG}: error: {error}", file=sys.stderr)
            return 1
    record = outcome.record
    echo(f"[4/4] Result: {record[7]}")
    echo("      record: " + ", ".join(f"{field} {value}" for field, value in
                                      zip(RECORD_FIELDS, record_cells(record), strict=True)))
    agrees = to_cents(record[6]) == outcome.table_cents
    echo(f"      table account {outcome.table_cents / 100:.2f}: "
         + ("agrees with the final balance" if agrees else "DIFFERS from the final balance"))
    for fault in outcome.table_faults:
        echo(f"      table: {fault}")
    echo(f"      run folder: {run_folder}")
    for what, path in outcome.files.items():
        echo(f"      {what}: {run_folder / path}")
    return 0 if agrees and not outcome.table_faults else 1


def add_version(parser):
    parser.add_argument("--version", action="version",
                        version=f"{PROG} {importlib.metadata.version('tervik')}")


class CommandLine(Parser):
    """The command line as a whole, whose help ends with the default command's options."""

    def format_help(self):
        play = self.commands.choices[DEFAULT_COMMAND].format_help()
        return (f"{super().format_help()}\noptions of {DEFAULT_COMMAND}, the default command:\n"
                f"{play.split(OPTIONS, 1)[1]}")


def build_parser():
    parser = CommandLine(
        prog=PROG, usage=f"{PROG} [COMMAND] [options]",
        description="Dry run of the Tervik strategy against a simulated table.",
        epilog=f"With no command it plays. Options may stand before or after the command; "
               f"'{PROG} COMMAND --help' lists the options of a command.")
    add_version(parser)
    # Each command's usage is its own: "tervik-dryrun odds [options]".
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", title="commands",
                                     prog=PROG, parser_class=Parser)
    parser.commands = commands
    player = commands.add_parser(
        "play", usage=f"{PROG} [play] [options]",
        help="play the dry run end to end (the default command)",
        description="Installs Tervik into a copy of a sample host front end, prints the odds "
                    "of the settings and the optimal base unit, and plays a live run against a "
                    "simulated single-zero table on an accelerated clock; the run's front end, "
                    "chart, CSV files and report mail go to a new run folder in the output "
                    "folder.")
    add_play_options(player)
    odds_commands.register(commands)
    settings_map.register(commands)
    for command in commands.choices.values():
        add_version(command)
    return parser, commands


def arranged(argv, parser, commands):
    """`argv` with its command, or the default one, ahead of all options.

    Every option but FLAGS takes one value, so the command is the first word
    that is neither an option nor an option's value; no command takes any other
    word, so a word there that is no command is a mistyped one.
    """
    i = 0
    while i < len(argv) and argv[i].startswith("-") and argv[i] != "--":
        i += 1 if argv[i] in FLAGS or "=" in argv[i] else 2
    if i < len(argv) and argv[i] in commands:
        return [argv[i], *argv[:i], *argv[i + 1:]]
    if i < len(argv) and argv[i] != "--":
        parser.error(f"unknown command {argv[i]!r}: the commands are {', '.join(commands)}")
    flags = [option for option in argv[:i] if option in FLAGS]
    if flags:
        return flags[:1]  # help or version of the command line as a whole
    return [DEFAULT_COMMAND, *argv]


def main(argv=None):
    try:
        try:
            return run(list(sys.argv[1:] if argv is None else argv))
        finally:
            sys.stdout.flush()
    except BrokenPipeError:
        # The reader has gone: say nothing more, not even at exit's flush.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1


def run(argv):
    parser, commands = build_parser()
    args = parser.parse_args(arranged(argv, parser, commands.choices))
    needs = args.needs(args) if callable(args.needs) else args.needs
    missing = [name for name in needs if importlib.util.find_spec(name) is None]
    if missing:
        parser.exit(2, f"{PROG}: error: {args.command} needs {' and '.join(missing)} to draw "
                       f"its chart: install the extra dryrun from the source tree, "
                       f"pip install '.[dryrun]'\n")
    try:
        return args.func(args)
    except SettingsError as error:
        commands.choices[args.command].error(str(error))
