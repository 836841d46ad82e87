"""Command `map`: the exact chance of "Won" and the expected loss over a grid of goals and
loss limits, for one base unit at one table, drawn as two heat maps with a CSV of every cell.

The cells are solved on a thread pool, one thread a core: Tervik_Odds releases the
interpreter lock while it solves, so the threads solve side by side.
"""

import argparse
import concurrent.futures
import csv
import math
import os
import pathlib
import time
from dataclasses import dataclass
from decimal import Decimal, InvalidOperation

import Tervik_Odds

from . import progress, table_odds
from .catalogue import TABLES
from .options import (DRAWING, SettingsError, add_table_max, add_table_options, amount,
                      chart_format, refuse_stalled)
from .settings import Settings
from .staging import staging

CELLS_PER_SIDE = 40  # of the default grid
MOST_PER_SIDE = 200
CSV_HEADER = ("goal", "max_loss", "chance_won", "expected_loss", "expected_spins",
              "error_bound")


def amount_range(text):
    """FROM:TO:STEP, three amounts of at most two decimals: FROM, FROM + STEP, ... up to TO."""
    try:
        low, high, step = (Decimal(part) for part in text.split(":"))
    except (ValueError, InvalidOperation):
        raise argparse.ArgumentTypeError(f"not FROM:TO:STEP: {text!r}") from None
    for value in (low, high, step):
        if not value.is_finite() or value <= 0 or value.as_tuple().exponent < -2:
            raise argparse.ArgumentTypeError(
                f"amounts above 0 with at most two decimals: {text!r}")
    if high < low:
        raise argparse.ArgumentTypeError(f"TO below FROM: {text!r}")
    count = int((high - low) / step) + 1
    if count > MOST_PER_SIDE:
        raise argparse.ArgumentTypeError(f"more than {MOST_PER_SIDE} values: {text!r}")
    return [as_number(low + i * step) for i in range(count)]


def as_number(value):
    return int(value) if value == value.to_integral_value() else float(value)


def default_range(balance):
    """CELLS_PER_SIDE amounts from a 40th of the balance up to the balance."""
    step = Decimal(str(balance)) / CELLS_PER_SIDE
    step = step.quantize(Decimal("0.01")) if step >= Decimal("0.01") else Decimal("0.01")
    return [as_number(step * (i + 1)) for i in range(CELLS_PER_SIDE)]


def register(subparsers):
    d = Settings()
    parser = subparsers.add_parser(
        "map", help="heat maps of the exact chance of \"Won\" and the expected loss over goals "
                    "and loss limits",
        description="Solves the live run exactly at the table (its refunds and its maximum, or "
                    "the one --table-max gives) for every goal and loss limit of a grid, in "
                    "parallel on every core, and draws "
                    "the chance of \"Won\" and the expected loss as two heat maps into a PNG, "
                    "with a CSV of every cell beside it.")
    add_table_options(parser, d)
    parser.add_argument("--base-unit", type=amount, default=d.base_unit, metavar="AMOUNT",
                        help="base stake of the progression (default: %(default)s)")
    parser.add_argument("--balance", type=amount, default=d.balance, metavar="AMOUNT",
                        help="balance at the start (default: %(default)s)")
    for name, what in (("goals", "goals"), ("losses", "loss limits, at most the balance")):
        parser.add_argument(f"--{name}", type=amount_range, default=None,
                            metavar="FROM:TO:STEP",
                            help=f"{what} (default: {CELLS_PER_SIDE} steps of a "
                                 f"{CELLS_PER_SIDE}th of the balance, up to the balance)")
    add_table_max(parser)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1,
                        help="threads that solve the cells (default: the cores, %(default)s)")
    parser.add_argument("--output", type=pathlib.Path, default=d.output / "settings-map.png",
                        metavar="PNG", help="where to draw the maps, the CSV going beside it "
                                            "with the suffix .csv (default: %(default)s)")
    parser.set_defaults(func=show_map, needs=DRAWING)


@dataclass
class Cell:
    goal: object
    max_loss: object
    chance_won: float = math.nan
    expected_loss: float = math.nan
    expected_spins: float = math.nan
    error_bound: float = math.nan


def solve_cell(cell, base_unit, balance, la_partage, table_max):
    try:
        odds = Tervik_Odds.solve(base_unit, balance, cell.goal, cell.max_loss,
                                 la_partage=la_partage, table_max=table_max)
    except Tervik_Odds.UnsolvableError:
        return cell  # left blank, NaN in the CSV
    cell.chance_won = odds.probability
    cell.expected_loss = round(balance, 2) - odds.expected_final_balance
    cell.expected_spins = odds.expected_spins
    cell.error_bound = odds.error_bound
    return cell


def solve_cells(cells, base_unit, balance, la_partage, table_max, threads, progress=None):
    """Every cell solved on `threads` threads; `progress()` is called as each is done."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        futures = [pool.submit(solve_cell, cell, base_unit, balance, la_partage, table_max)
                   for cell in cells]
        try:
            for future in concurrent.futures.as_completed(futures):
                future.result()
                if progress is not None:
                    progress()
        except BaseException:  # Ctrl-C: the cells not started are dropped
            for future in futures:
                future.cancel()
            raise
    return cells


def show_map(args):
    goals = args.goals or default_range(args.balance)
    losses = args.losses or default_range(args.balance)
    if max(losses) > args.balance:
        raise SettingsError(f"--losses up to {max(losses)}, more than the balance "
                            f"{args.balance}")
    if args.threads < 1:
        raise SettingsError("--threads must be at least 1")
    for goal in goals:
        for loss in losses:
            refuse_stalled(args.balance, goal, loss, [args.base_unit])
    output = args.output
    chart_format(output, "--output")
    la_partage = TABLES[args.table]["la_partage"]
    maximum = table_odds.table_maximum(args.table, args.table_max)
    cells = [Cell(goal, loss) for goal in goals for loss in losses]

    started = time.perf_counter()
    with staging(output.parent, "--output") as folder:
        with progress.bar(len(cells), "cells", "cell") as advance:
            solve_cells(cells, args.base_unit, args.balance, la_partage, maximum,
                        args.threads, progress=advance)
        took = time.perf_counter() - started
        csv_path = output.with_suffix(".csv")
        write_csv(folder / "map.csv", cells, args.table_max)
        draw_maps(folder / f"map{output.suffix}", goals, losses, cells,
                  f"Tervik, base unit {args.base_unit}, balance {args.balance} at {args.table} "
                  f"(maximum {maximum}{', la partage' if la_partage else ''})")
        os.replace(folder / "map.csv", csv_path)
        os.replace(folder / f"map{output.suffix}", output)

    solved = [cell for cell in cells if not math.isnan(cell.chance_won)]
    given = "" if args.table_max is None else f", table maximum {args.table_max}"
    print(f"Map of {len(goals)} goals by {len(losses)} loss limits for base unit "
          f"{args.base_unit}, balance {args.balance} at {args.table}{given}: {len(solved)} of "
          f"{len(cells)} cells solved in {took:.2f} s on {args.threads} threads")
    if solved:
        best = max(solved, key=lambda cell: cell.chance_won)
        least = min(solved, key=lambda cell: cell.expected_loss)
        print(f'  highest chance of "Won": {table_odds.percent(best.chance_won)} at goal '
              f"+{best.goal}, loss limit {best.max_loss}")
        print(f"  least expected loss: {least.expected_loss:.4f} at goal +{least.goal}, loss "
              f"limit {least.max_loss}")
    print(f"  maps: {output}")
    print(f"  cells: {csv_path}")
    return 0


def write_csv(path, cells, table_max=None):
    """One row a cell; a table maximum given in place of the table's own goes in a last
    column of its own."""
    given = () if table_max is None else (table_max,)
    with open(path, "w", newline="") as file:
        out = csv.writer(file)
        out.writerow(CSV_HEADER + (("table_max",) if given else ()))
        for cell in cells:
            out.writerow((cell.goal, cell.max_loss, repr(cell.chance_won),
                          repr(cell.expected_loss), repr(cell.expected_spins),
                          repr(cell.error_bound), *given))


def draw_maps(path, goals, losses, cells, title):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(13, 5.5))
    FigureCanvasAgg(figure)
    won_axes, loss_axes = figure.subplots(1, 2)
    at = {(cell.goal, cell.max_loss): cell for cell in cells}
    extent = edges(losses) + edges(goals)
    for axes, field, scale, name, cmap in (
            (won_axes, "chance_won", 100, 'chance of "Won" (%)', "viridis"),
            (loss_axes, "expected_loss", 1, "expected loss", "magma_r")):
        grid = [[scale * getattr(at[goal, loss], field) for loss in losses] for goal in goals]
        image = axes.imshow(grid, origin="lower", extent=extent, aspect="auto", cmap=cmap,
                            interpolation="nearest")
        figure.colorbar(image, ax=axes, label=name)
        if field == "chance_won":
            axes.contour([[v for v in row] for row in grid], levels=[50], colors="white",
                         linewidths=1, origin="lower", extent=extent)
        axes.set_xlabel("loss limit (max_loss)")
        axes.set_ylabel("goal (profit sought)")
        axes.set_title(name + (", white line at 50%" if field == "chance_won" else ""))
    figure.suptitle(title, fontsize=10)
    figure.tight_layout()
    figure.savefig(path, dpi=100)


def edges(values):
    """The outer edges of cells centred on evenly spaced values."""
    half = (values[1] - values[0]) / 2 if len(values) > 1 else 0.5
    return [values[0] - half, values[-1] + half]
