"""The dry run: the strategy installed, its odds, and a live run at a simulated table."""

import contextlib
import os
import pathlib
import random
import sys
from dataclasses import dataclass, field

import Tervik_Odds

from . import card, live_graph, table_odds
from .clock import SimClock
from .install import InstallError, install_strategy
from .settings import FORM, LABELS, option_label
from .staging import owned_temporary_folder
from .velbrin import Velbrin, save_form

USERNAME = "dry-run"
VERSION = "dry-run"  # handed to the chip operations, which ignore it


@dataclass
class Outcome:
    record: list
    files: dict  # what each artefact is -> its path inside the run's folder
    table_faults: list = field(default_factory=list)
    table_cents: int = 0  # the player's account as the table keeps it


@contextlib.contextmanager
def seeded_generator(seed):
    """The module `random`'s own generator seeded with `seed`, its state put back afterwards.

    Bound as `Tervik.random`, the module lets the engine play its runs
    natively, where a `random.Random` of its own would not.
    """
    saved = random.getstate()
    random.seed(seed)
    try:
        yield random
    finally:
        random.setstate(saved)


@contextlib.contextmanager
def host_bound(velbrin, graph, clock, seed):
    """Tervik bound to the stand-in host, the simulated clock and a seeded generator.

    The stand-ins are registered under the host's module names only for the
    duration, and the engine's bindings are put back afterwards.
    """
    names = {"Velbrin": velbrin, "Live_Graph": graph}
    saved_modules = {name: sys.modules.get(name) for name in names}
    sys.modules.update(names)
    try:
        import Tervik

        with seeded_generator(seed) as rng:
            bindings = {**names, "time": clock, "random": rng}
            saved = {name: getattr(Tervik, name) for name in bindings}
            for name, value in bindings.items():
                setattr(Tervik, name, value)
            try:
                yield Tervik
            finally:
                for name, value in saved.items():
                    setattr(Tervik, name, value)
    finally:
        for name, module in saved_modules.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module


@contextlib.contextmanager
def form_handed_over(settings, base_unit, label):
    """A temporary APPDATA whose form file holds the host's saved form."""
    saved = os.environ.get("APPDATA")
    with owned_temporary_folder("tervik-appdata-") as appdata:
        folder = pathlib.Path(appdata, "Dovrel_Roulette")
        folder.mkdir()
        form = {
            "casino": settings.casino,
            "table": settings.table,
            "currency": settings.currency,
            "base_unit": str(base_unit),
            "initial_balance": str(settings.balance),
            "goal": str(settings.goal),
            "max_loss": str(settings.max_loss),
            "option_menu_strategy": "Tervik",
            "option_menu_tervik": label,
        }
        path = folder / "form_data.txt"
        save_form(path, form)
        os.environ["APPDATA"] = str(appdata)
        try:
            yield path
        finally:
            if saved is None:
                os.environ.pop("APPDATA", None)
            else:
                os.environ["APPDATA"] = saved


def pace(speed):
    return "no waiting" if speed == 0 else f"clock at {speed:g}x"


def odds_step(Tervik, host, settings, echo):
    """Prints the engine's estimates and the exact odds, each with the rules it stands for;
    returns the base unit to play."""
    bounds = (settings.balance, settings.goal, settings.max_loss)
    rules = table_odds.rules_text(settings.table, settings.table_max)
    candidates = host.get_base_units(settings.casino, settings.table, settings.currency)
    listed = ", ".join(str(unit) for unit in candidates)
    search = Tervik.Tervik_Optimal_Base_Unit(settings.casino, settings.table, settings.currency,
                                            *bounds, USERNAME)
    units = [unit for unit in candidates if table_odds.eligible(unit, *bounds)]
    if units:
        echo(f"      engine's optimal base unit among {listed}: {search[0]} ({search[1]}% "
             f"{table_odds.SIMULATED})")
    else:
        # The engine then answers its first candidate with 0.0, a value it measured for none.
        echo(f"      engine's optimal base unit among {listed}: none is eligible, each being "
             f"above the goal, the balance or the maximum loss")
    base_unit, live = settings.base_unit, None
    if base_unit == "best":
        base_unit = search[0]
        try:
            (base_unit, live), *_ = table_odds.ranked(
                [(unit, table_odds.live_odds(unit, *bounds, settings.table, settings.table_max))
                 for unit in units])
            differs = "" if base_unit == search[0] else \
                f"; the engine's simulated search would play {search[0]}"
            echo(f"      best base unit by exact chance {rules}: {base_unit} "
                 f"({table_odds.percent(live.probability)}), played{differs}")
        except Tervik_Odds.UnsolvableError as error:
            echo(f"      best base unit by exact chance: not solved ({error}); the engine's "
                 f"choice {base_unit} is played")
    percentage = Tervik.Tervik_Percentage(base_unit, *bounds, USERNAME, False)
    echo(f"      engine's success percentage with base unit {base_unit}: {percentage}% "
         f"{table_odds.SIMULATED}")
    try:
        if live is None:
            live = table_odds.live_odds(base_unit, *bounds, settings.table, settings.table_max)
        echo(f"      exact chances with base unit {base_unit} {rules}: "
             f"{table_odds.labels_text(live)}")
        for line in card.dry_run_lines(live, base_unit, *bounds, settings.table,
                                       settings.table_max):
            echo(f"      {line}")
    except Tervik_Odds.UnsolvableError as error:
        echo(f"      exact chances of the live run: not solved ({error})")
    return base_unit


def dry_run(settings, out, echo=print):
    """Plays the dry run with its artefacts written into the folder `out`."""
    clock = SimClock(speed=settings.speed)
    host = Velbrin(settings.casino, settings.table, settings.currency, settings.balance, clock,
                   out, settings.seed, settings.table_max, echo=echo)
    frame = live_graph.Frame(
        settings.casino, settings.table, option_label(settings), settings.currency,
        goal=settings.balance + settings.goal, loss_limit=settings.balance - settings.max_loss,
        result=lambda: host.records[-1][7],
        table_max=table_odds.table_maximum(settings.table, settings.table_max))
    graph = live_graph.module(out / "chart.png", frame)

    echo("[1/4] Installing Tervik into a copy of the sample front end")
    installation = install_strategy(out / "frontend")
    for line in installation.messages:
        echo(f"      installer: {line}")
    for change in installation.changes:
        for line in change.describe():
            echo(f"      {line}")

    with host_bound(host.module(), graph, clock, settings.seed) as Tervik:
        echo("[2/4] Odds of reaching the goal before the loss limit")
        base_unit = odds_step(Tervik, host, settings, echo)
        frame.first_stake = round(base_unit, 2)

        def play(number):
            try:
                Tervik.Tervik_Strategy(settings.casino, settings.table, settings.currency,
                                       base_unit, settings.balance, settings.goal,
                                       settings.max_loss, number, settings.to_addr, VERSION,
                                       True)
            finally:  # on Ctrl-C too, whose message then starts a line of its own
                for shown in graph.graphs:
                    shown.end_line()
        if settings.option == FORM:
            label = settings.form_option
            if label not in installation.options:
                raise InstallError(f"the installed option menu does not offer {label!r}")
            echo(f'[3/4] Live run: "{label}" through the form file, base unit {base_unit}, '
                 f"{pace(settings.speed)}")
            with form_handed_over(settings, base_unit, label) as form_file:
                play(0)
                left = form_file.read_text()
            echo("      form file read and emptied by the run" if not left
                 else "      form file NOT emptied by the run")
        else:
            named = "" if settings.option in LABELS else f" (key {settings.option})"
            echo(f'[3/4] Live run: "{option_label(settings)}"{named}, base unit {base_unit}, '
                 f"{pace(settings.speed)}")
            play(settings.option)

    files = {"front end": installation.folder, "chart": out / "chart.png",
             "balances": out / "balances.csv", "runs": out / "runs.csv",
             "mail (written, not sent)": host.mails[-1]}
    return Outcome(
        record=host.records[-1],
        files={what: path.relative_to(out) for what, path in files.items()},
        table_faults=host.table.settlement_faults(), table_cents=host.table.account)
