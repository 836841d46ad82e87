"""Commands `odds` and `best-unit`: the exact chance of reaching the goal, from Tervik_Odds.

`register(subparsers)` adds both to the dry run's command line. Each command
checks its settings first, then does all its work (solves and simulated runs,
with progress on a terminal), and prints its results last.
"""

import contextlib
import math
import os
import pathlib

import Tervik_Odds

from . import card, live_graph, progress, table_odds
from .clock import SimClock
from .catalogue import TABLES, smallest_chip
from .options import (DRAWING, SettingsError, add_money_options, add_table_max,
                      add_table_options, amount, chart_format, refuse_stalled)
from .play import host_bound
from .settings import Settings
from .staging import staging
from .table_odds import RUNS, percent
from .velbrin import Velbrin

Z95 = 1.959963984540054


# Texts

def wilson_interval(successes, runs=RUNS):
    """The 95% Wilson score interval of `successes` out of `runs`: exactly 0 and 1 at the ends."""
    share = successes / runs
    centre = share + Z95**2 / (2 * runs)
    spread = Z95 * math.sqrt(share * (1 - share) / runs + Z95**2 / (4 * runs**2))
    scale = 1 + Z95**2 / runs
    low = 0.0 if successes == 0 else (centre - spread) / scale
    high = 1.0 if successes == runs else (centre + spread) / scale
    return low, high


def describe(args):
    return (f"balance {args.balance}, goal +{args.goal}, maximum loss {args.max_loss} at "
            f"{args.table} ({table_odds.zero_rule(args.table)})")


# Command line

def register(subparsers):
    d = Settings()

    def add_settings(parser, base_unit):
        add_table_options(parser, d)
        if base_unit:
            parser.add_argument("--base-unit", type=amount, default=d.base_unit,
                                metavar="AMOUNT",
                                help="base stake of the progression (default: %(default)s)")
        add_money_options(parser, d)
        add_table_max(parser)

    odds = subparsers.add_parser(
        "odds", help="the exact chance of reaching the goal, beside 1000 simulated runs",
        description="Solves the run of the progression exactly (Tervik_Odds) and prints the "
                    "chance of reaching the goal before the loss limit beside the share of "
                    "1000 simulated runs (as Tervik_Percentage plays them) with its 95% Wilson "
                    "interval, the expected number of spins and the expected loss; then the "
                    "live run at the table's maximum: the chance of each result label, and "
                    "Tervik's chance beside the best chance any way of betting has there "
                    "(stakes in the currency's smallest chip) and flat betting at the base "
                    "unit.")
    add_settings(odds, base_unit=True)
    odds.add_argument("--seed", type=int, default=d.seed,
                      help="seed of the 1000 simulated runs (default: %(default)s)")
    card.add_chart_option(odds)
    odds.set_defaults(func=show_odds, needs=lambda args: DRAWING if args.chart else ())

    best = subparsers.add_parser(
        "best-unit", help="the candidate base units ranked by their exact chance, with a chart",
        description="Ranks the base units the host offers for the casino, table and currency "
                    "by their exact chance of reaching the goal at the table, its maximum "
                    "included, and draws that chance against the base unit into a PNG, with "
                    "the best chance any way of betting has there as a line. A candidate above "
                    "the goal, the balance or the maximum loss is not eligible, as in the "
                    "optimal base unit search.")
    add_settings(best, base_unit=False)
    best.add_argument("--chart", type=pathlib.Path, default=d.output / "best-unit.png",
                      metavar="FILE",
                      help="where to draw the chart, a .png, .svg or .pdf file, replacing any "
                           "file there (default: %(default)s)")
    best.set_defaults(func=show_best_unit, needs=DRAWING)


# Work

def solve(args, base_unit, la_partage, step, of="", table_max=None):
    step(f"solving base unit {base_unit}{' with la partage' if la_partage else ''}{of}")
    try:
        return Tervik_Odds.solve(base_unit, args.balance, args.goal, args.max_loss,
                                 la_partage=la_partage, table_max=table_max)
    except Tervik_Odds.UnsolvableError as error:
        raise SettingsError(f"base unit {base_unit}: {error}") from None


def best_possible(args, step):
    step("the best possible play")
    return table_odds.best_possible(args.balance, args.goal, args.max_loss, args.table,
                                    args.currency, args.table_max)


def best_text(best, currency):
    chip = smallest_chip(currency)
    if best is None:
        return (f"best possible: not worked out, more than {table_odds.BEST_BALANCES} "
                f"balances in {chip}")
    first = "no stake" if best.first_stake is None else f"first stake {best.first_stake:.2f}"
    return f"best possible: {percent(best.probability)} ({first}, stakes in {chip})"


@contextlib.contextmanager
def engine(args):
    """Tervik on the module `random`'s generator seeded with --seed, its natively played
    runs included; the stand-in host it needs to load is never called."""
    clock = SimClock(speed=0)
    host = Velbrin(args.casino, args.table, args.currency, args.balance, clock,
                   pathlib.Path("."), args.seed)
    with host_bound(host.module(), live_graph.module(pathlib.Path("unused.png"), None), clock,
                    args.seed) as Tervik:
        yield Tervik


def simulated_successes(args, step):
    """How many of RUNS simulated runs reach the goal: Tervik_Percentage's runs, one by one."""
    successes = 0
    with engine(args) as Tervik:
        for run in range(RUNS):
            step(f"simulated runs {run}/{RUNS}")
            successes += Tervik.Tervik_Simulator(args.base_unit, args.balance, args.goal,
                                                 args.max_loss) == "yes"
    return successes


# Commands

def print_odds(args, odds):
    print(f"    exact chance of reaching the goal: {percent(odds.probability)} "
          f"(exact to {100 * odds.error_bound:.0e}; {odds.states} states solved)")
    print(f"    expected spins: {odds.expected_spins:.2f}")
    print(f"    expected loss: {args.balance - odds.expected_final_balance:.4f} "
          f"(expected final balance {odds.expected_final_balance:.4f})")


def show_odds(args):
    refuse_stalled(args.balance, args.goal, args.max_loss, [args.base_unit])
    card.check_chart(args.chart)
    # The simulated runs know no la partage: their estimate stands beside the
    # odds of the same run, and a la partage table's own odds come after.
    la_partage = TABLES[args.table]["la_partage"]
    maximum = table_odds.table_maximum(args.table, args.table_max)
    with progress.status() as step:
        odds = solve(args, args.base_unit, False, step)
        partage_odds = solve(args, args.base_unit, True, step) if la_partage else None
        if table_odds.reachable_stake(args.base_unit, args.goal, args.max_loss) <= maximum:
            live = partage_odds or odds  # the maximum changes nothing
        else:
            live = solve(args, args.base_unit, la_partage, step, " at the table maximum", maximum)
        best = best_possible(args, step)
        flat = Tervik_Odds.flat_betting(args.base_unit, args.balance, args.goal, args.max_loss)
        successes = simulated_successes(args, step)
        found = card.ways(live, best, args.base_unit, args.balance, args.goal, args.max_loss,
                          la_partage, maximum, step)
        if args.chart is not None:
            card.save_card(args.chart, found, args.balance, describe(args))

    low, high = wilson_interval(successes)
    bound = odds.error_bound
    holds = low - bound <= odds.probability <= high + bound
    print(f"Odds of base unit {args.base_unit} for {describe(args)}")
    print("  the simulator's run, where a zero loses the stake:")
    print_odds(args, odds)
    print(f"    {RUNS} simulated runs: {round(successes * 100 / RUNS, 2)}%, 95% interval "
          f"{100 * low:.2f}% to {100 * high:.2f}% "
          f"({'holds' if holds else 'misses'} the exact chance)")
    if partage_odds is not None:
        print(f"  at {args.table}, where a zero gives back half the stake:")
        print_odds(args, partage_odds)
    print(f"  the live run {table_odds.rules_text(args.table, args.table_max)}:")
    print(f"    result labels: {table_odds.labels_text(live)}")
    print(f"    Tervik: {percent(live.probability)} | {best_text(best, args.currency)} | "
          f"flat betting at {args.base_unit}{' (a zero losing the stake)' if la_partage else ''}"
          f": {percent(flat)}")
    card.print_card(found, la_partage)
    if args.chart is not None:
        print(f"  chart: {args.chart}")
    return 0


def show_best_unit(args):
    clock = SimClock(speed=0)
    host = Velbrin(args.casino, args.table, args.currency, args.balance, clock,
                   pathlib.Path("."), 0)
    candidates = host.get_base_units(args.casino, args.table, args.currency)
    refuse_stalled(args.balance, args.goal, args.max_loss, candidates)
    chart = args.chart
    form = chart_format(chart)
    partage = TABLES[args.table]["la_partage"]
    maximum = table_odds.table_maximum(args.table, args.table_max)
    bounds = (args.balance, args.goal, args.max_loss)
    units = [unit for unit in candidates if table_odds.eligible(unit, *bounds)]
    with staging(chart.parent, "--chart") as folder, progress.status() as step:
        solved = [(unit, solve(args, unit, partage, step, f" ({place} of {len(units)})", maximum))
                  for place, unit in enumerate(units, 1)]
        best = best_possible(args, step)
        if solved:
            drawn = folder / "chart"
            draw_chart(drawn, form, solved, best,
                       f"{describe(args)}, table maximum {maximum}")
            os.replace(drawn, chart)

    print(f"Base units of {args.casino}, {args.currency} ranked by exact chance, for "
          f"{describe(args)}")
    rows = [("", "base unit", "exact chance", "expected spins", "expected loss")]
    rows += [(f"{place}.", str(unit), percent(odds.probability), f"{odds.expected_spins:.2f}",
              f"{args.balance - odds.expected_final_balance:.4f}")
             for place, (unit, odds) in enumerate(table_odds.ranked(solved), 1)]
    rows += [("-", str(unit), "not eligible: above the goal, the balance or the maximum loss")
             for unit in candidates if not table_odds.eligible(unit, *bounds)]
    for line in aligned(rows, right={2, 3, 4}):
        print(f"  {line}")
    print(f"  {best_text(best, args.currency)}, at the table maximum {maximum}")
    if solved:
        print(f"  chart: {chart}")
    return 0


def aligned(rows, right):
    """Rows of cells as lines, each column as wide as its widest cell in the full rows and
    the columns in `right` aligned to the right; a shorter row's last cell runs on."""
    full = max(map(len, rows))
    widths = [max(len(row[i]) for row in rows if len(row) == full) for i in range(full)]
    lines = []
    for row in rows:
        cells = [cell if len(row) < full and i == len(row) - 1
                 else cell.rjust(width) if i in right else cell.ljust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        lines.append("  ".join(cells).rstrip())
    return lines


def draw_chart(path, form, solved, best, subtitle):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(8, 4.5))
    FigureCanvasAgg(figure)
    axes = figure.add_subplot()
    units = [unit for unit, _ in solved]
    chances = [100 * odds.probability for _, odds in solved]
    axes.plot(units, chances, marker="o", label="Tervik")
    for unit, odds in solved:
        axes.annotate(percent(odds.probability), (unit, 100 * odds.probability),
                      textcoords="offset points", xytext=(0, 7), ha="center", fontsize=8)
    if best is not None:
        axes.axhline(100 * best.probability, color="tab:green", linestyle="--",
                     label=f"best possible, any stakes: {percent(best.probability)}")
    axes.legend(loc="lower right", fontsize=8)
    if len(units) > 1 and max(units) / min(units) >= 10:
        axes.set_xscale("log")
    axes.set_xticks(units, [str(unit) for unit in units])
    axes.set_xlabel("base unit")
    axes.set_ylabel("exact chance of reaching the goal (%)")
    axes.set_title(f"Tervik: chance against base unit\n{subtitle}", fontsize=10)
    axes.grid(True, alpha=0.3)
    figure.tight_layout()
    figure.savefig(path, format=form, dpi=100)
