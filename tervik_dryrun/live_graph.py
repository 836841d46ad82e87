"""The dry run's stand-in for the host's module `Live_Graph`.

Instead of a window, the graph keeps a one-line progress display on the
terminal while the run lasts and draws the balance against the spin into a PNG
when `run()` is called, where the host would enter its window loop.
"""

import sys
import types
from dataclasses import dataclass
from typing import Callable


@dataclass(frozen=True)
class Frame:
    """What the host's window shows around the graph: the run's place, bounds and result."""
    casino: str
    table: str
    option: str  # the option label
    currency: str
    goal: object  # the balance that reaches the goal
    loss_limit: object  # the lowest balance the run may reach
    result: Callable[[], str]  # the result label, once the run has been saved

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

    def keep_alive(self):
        if not self.stream.isatty():
            return
        stake = self.stakes[-1][1] if self.stakes else "-"
        line = (f"{self.title}: {self.series}  spin {self.spins[-1]}"
                f"  balance {self.balances[-1]}  stake {stake}")
        self.stream.write(f"\r{line:<72}")
        self.stream.flush()
        self._shown = True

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
        if self.stakes:
            spins, stakes = zip(*self.stakes)
            stake_axes.bar(spins, stakes, width=0.8, color="tab:orange")
        stake_axes.set_ylabel(f"stake ({frame.currency})")
        stake_axes.set_xlabel("spin")
        stake_axes.grid(alpha=0.3)
        figure.savefig(self.path, format="png", dpi=100, metadata={"Title": title})
        return figure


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
