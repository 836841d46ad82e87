"""The dry run's stand-in for the host's module `Live_Graph`.

Instead of a window, the graph keeps a one-line progress display on the
terminal while the run lasts and draws the balance against the spin into a PNG
when `run()` is called, where the host would enter its window loop.
"""

import bisect
import sys
import types
from dataclasses import dataclass
from typing import Callable


@dataclass
class Frame:
    """What the host's window shows around the graph: the run's place, bounds and result."""
    casino: str
    table: str
    option: str  # the option label
    currency: str
    goal: object  # the balance that reaches the goal
    loss_limit: object  # the lowest balance the run may reach
    result: Callable[[], str]  # the result label, once the run has been saved
    table_max: object = None  # the table's even-money maximum
    # The stake of the first placement, which the run places before it updates
    # the graph: the base unit rounded, known once the base unit is chosen.
    first_stake: object = None

    def title(self):
        return f"{self.option} at {self.casino}, {self.table}: {self.result()}"


class LiveGraph:
    def __init__(self, title, series, icon, start, *, path, frame, stream=None):
        self.title = title
        self.series = series
        self.icon = icon
        self.start = start
        self.path = path
        self.frame = frame
        self.stream = sys.stdout if stream is None else stream
        self.spins = [0]
        self.balances = [start]
        self.stakes = []  # (spin, stake) as the updates announced them
        self._shown = False

    def update_graph(self, series, spins, balances, stake):
        # The run keeps appending to these lists, so the graph holds them, not copies.
        self.series = series
        self.spins = spins
        self.balances = balances
        if stake:
            self.stakes.append((spins[-1], stake))

    def placed(self):
        """(spin, stake) of every placement, the first one included, and the run's last spin;
        a placement's stake stands until the next one."""
        placements = len(self.spins) - 1  # the last point is the run's end, not a placement
        first = [(self.spins[0], self.frame.first_stake)] \
            if placements > 0 and self.frame.first_stake and \
            (not self.stakes or self.stakes[0][0] != self.spins[0]) else []
        return first + self.stakes, self.spins[-1]

    def keep_alive(self):
        if not self.stream.isatty():
            return
        stake = self.stakes[-1][1] if self.stakes else "-"
        line = (f"{self.title}: {self.series}  spin {self.spins[-1]}"
                f"  balance {self.balances[-1]}  stake {stake}")
        # Marked first: Ctrl-C landing between the write and the mark would
        # leave the line unended, and the command's last words glued to it.
        self._shown = True
        self.stream.write(f"\r{line:<72}")
        self.stream.flush()

    def end_line(self):
        """Ends the progress line, if shown, so that what follows starts a line of its own."""
        if self._shown:
            self.stream.write("\n")
            self.stream.flush()
            self._shown = False

    def run(self):
        self.end_line()
        self.draw()

    def draw(self):
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
        from matplotlib.ticker import MaxNLocator

        frame = self.frame
        figure = Figure(figsize=(9, 5.5), layout="constrained")
        FigureCanvasAgg(figure)
        balance_axes, stake_axes = figure.subplots(
            2, 1, sharex=True, gridspec_kw={"height_ratios": (3, 1)})
        balance_axes.plot(self.spins, self.balances, drawstyle="steps-post", color="tab:blue",
                          label=f"{self.series} balance")
        for level, label, style in (
                (frame.goal, "goal", {"color": "tab:green", "linestyle": "-"}),
                (self.start, "starting balance", {"color": "grey", "linestyle": "--"}),
                (frame.loss_limit, "loss limit", {"color": "tab:red", "linestyle": "-"})):
            balance_axes.axhline(level, linewidth=1, label=f"{label} {level:.2f}", **style)
        title = frame.title()
        balance_axes.set_title(f"{self.title}: {title}")
        balance_axes.set_ylabel(f"balance ({frame.currency})")
        balance_axes.legend(loc="best")
        balance_axes.grid(alpha=0.3)
        placed, end = self.placed()
        if placed:
            # One step per placement, or the highest stake of each pixel's spins on a long
            # run, so that no stake is drawn thinner than a pixel and lost.
            pixels = int(stake_axes.get_window_extent().width)
            spins, stakes = highest_per_bin(placed, end, pixels)
            stake_axes.fill_between(spins, stakes, step="post", color="tab:orange", alpha=0.5,
                                    linewidth=0)
            stake_axes.step(spins, stakes, where="post", color="tab:orange", linewidth=1,
                            label="stake")
        result = frame.result()
        if result == "Table Limit" and frame.table_max is not None:
            stake_axes.axhline(frame.table_max, color="tab:red", linewidth=1)
            stake_axes.annotate(f"table maximum {frame.table_max:.2f}: the next stake is above it",
                                (0.99, frame.table_max), xycoords=("axes fraction", "data"),
                                xytext=(0, 3), textcoords="offset points", ha="right",
                                va="bottom", fontsize=8, color="tab:red")
            stake_axes.set_ylim(top=1.5 * frame.table_max)
        final = self.balances[-1]
        if result == "Lost" and final > frame.loss_limit:
            balance_axes.annotate(
                f"Lost at {final:.2f}: the next stake would take\nthe balance below the loss "
                f"limit {frame.loss_limit:.2f}", (self.spins[-1], final),
                xytext=(-10, 8), textcoords="offset points", ha="right", va="bottom",
                fontsize=8, color="tab:red",
                bbox={"boxstyle": "round", "facecolor": "white", "edgecolor": "tab:red"})
        stake_axes.xaxis.set_major_locator(MaxNLocator(integer=True))
        stake_axes.set_ylim(bottom=0)
        stake_axes.set_ylabel(f"stake ({frame.currency})")
        stake_axes.set_xlabel("spin")
        stake_axes.grid(alpha=0.3)
        figure.savefig(self.path, format="png", dpi=100, metadata={"Title": title})
        return figure


def highest_per_bin(placed, end, bins):
    """The step line of `placed` (spin, stake) pairs up to the spin `end`, as it is, or with
    the spins cut into `bins` equal spans and each span at the highest stake it holds."""
    spins = [spin for spin, _ in placed]
    stakes = [stake for _, stake in placed]
    if len(placed) <= bins or end <= spins[0]:
        return [*spins, end], [*stakes, stakes[-1]]
    width = (end - spins[0]) / bins
    edges = [spins[0] + i * width for i in range(bins + 1)]
    highest = []
    for low, high in zip(edges, edges[1:]):
        # The stake in force at the span's start, and every one placed within it.
        first = max(bisect.bisect_right(spins, low) - 1, 0)
        last = max(bisect.bisect_left(spins, high), first + 1)
        highest.append(max(stakes[first:last]))
    return edges, [*highest, highest[-1]]


def module(path, frame, stream=None):
    """A module object named `Live_Graph` whose graphs draw into `path` inside `frame`;
    `graphs` lists those made."""
    module = types.ModuleType("Live_Graph", "Stand-in live graph of a dry run.")
    module.graphs = []

    def made(*args):
        module.graphs.append(LiveGraph(*args, path=path, frame=frame, stream=stream))
        return module.graphs[-1]

    module.LiveGraph = made
    return module
