"""The odds card: how long a run lasts, what it stakes, and what playing it over and over
adds up to, for Tervik, the best possible play and flat betting side by side.

`ways(...)` works the figures out from Tervik_Odds, `print_card` prints them,
`card_figure` draws them into one picture (`draw_card` into a file), and
`dry_run_lines` gives the two lines the dry run shows for the settings it plays.
"""

import math
import os
import pathlib
from dataclasses import dataclass

import Tervik_Odds

from .catalogue import TABLES
from .options import chart_format
from .staging import staging
from .table import ROUND
from .table_odds import percent, table_maximum

RUNS = (10, 100, 1000)  # the repeated runs the card shows
MOST_RUNS = RUNS[-1]
QUANTILES = (0.5, 0.9, 0.99)
UP_TO = 0.999  # the chance ended up to which the duration is stepped, for the chart
SECONDS_PER_SPIN = ROUND  # the stand-in table's pace: one round of betting, spinning, showing
# The most work the card does for one figure, about a second's each here: states times
# spins for stepping a run's distribution forward, and for the repeated runs the most
# final balances times totals their convolutions can add (see repeated_work).
DURATION_WORK = 1.2e8
REPEATED_WORK = 2e10


@dataclass
class Way:
    """One way of betting: its chance of reaching the goal, its final balances, and
    where they apply, its duration and amount staked."""
    name: str
    refunds: str  # which refund rule its figures count
    probability: float
    final_balances: dict
    repeated: object  # Tervik_Odds.RepeatedRuns, up to MOST_RUNS or fewer (None: none)
    duration: object = None  # Tervik_Odds.Duration
    expected_staked: float = None
    expected_loss: float = None
    # Why a figure the card shows for other ways is not worked out for this one.
    duration_skipped: str = None
    repeated_skipped: str = None

    def expected_total(self, k):
        """The expected total of k runs: k times one run's expected profit."""
        if self.repeated is not None:
            return k * self.repeated.expected_total / self.repeated.runs
        return -k * self.expected_loss


# The work budget: each figure's work is estimated from what the solve gave before it is
# worked out, and a figure past the budget is said to be left out instead.

def stepped(odds, settings, up_to, **rules):
    """Tervik_Odds.duration of the run `odds` solved for `settings` (base unit, balance,
    goal, loss limit) and `rules`, stepped forward as far as DURATION_WORK goes: the
    Duration, or None and why it was not worked out."""
    if odds.states * odds.expected_spins > DURATION_WORK:
        return None, (f"the run is too long ({odds.expected_spins:,.0f} expected spins x "
                      f"{odds.states:,} states)")
    spins = max(1, int(DURATION_WORK // max(1, odds.states)))
    return Tervik_Odds.duration(*settings, up_to=up_to, max_spins=spins, **rules), None


def lattice(final_balances, balance):
    """One run's profits in cents, and the cents between two totals of repeated runs."""
    profits = [round(100 * (b - balance)) for b, chance in final_balances.items() if chance > 0]
    return profits, math.gcd(*profits) or 1


def repeated_work(final_balances, balance, runs):
    """The most work of Tervik_Odds.repeated_runs: each run adds every profit's chance to
    every total the runs before it can have reached."""
    profits, step = lattice(final_balances, balance)
    width = (max(profits, default=0) - min(profits, default=0)) // step
    return max(1, len(profits)) * (width * runs * (runs + 1) // 2 + runs)


def affordable_runs(final_balances, balance):
    """The most runs of RUNS within REPEATED_WORK, or 0."""
    return max((k for k in RUNS if repeated_work(final_balances, balance, k) <= REPEATED_WORK),
               default=0)


def too_many_totals(final_balances, balance, runs):
    profits, step = lattice(final_balances, balance)
    return (f"too much work ({len(profits):,} final balances, {runs} runs of totals "
            f"{step / 100:g} apart)")


def repeated(final_balances, balance, error_bound):
    """The repeated runs up to the most of RUNS that REPEATED_WORK allows: the
    RepeatedRuns or None, and why the runs beyond were not worked out."""
    runs = affordable_runs(final_balances, balance)
    skipped = None if runs == MOST_RUNS else too_many_totals(
        final_balances, balance, next(k for k in RUNS if k > runs))
    if not runs:
        return None, skipped
    return Tervik_Odds.repeated_runs(final_balances, balance, runs, error_bound), skipped


def tervik_way(live, base_unit, balance, goal, max_loss, la_partage, table_max):
    """Tervik's live run at the table: its refunds and its maximum."""
    duration, slow = stepped(live, (base_unit, balance, goal, max_loss), UP_TO,
                             la_partage=la_partage, table_max=table_max)
    runs, many = repeated(live.final_balances, balance, live.error_bound)
    return Way("Tervik", refund_rule(la_partage), live.probability, live.final_balances,
               runs, duration, live.expected_staked,
               round(balance, 2) - live.expected_final_balance, slow, many)


def flat_way(base_unit, balance, goal, max_loss):
    """Flat betting at the base unit, a zero losing the stake."""
    odds = Tervik_Odds.flat_betting_odds(base_unit, balance, goal, max_loss)
    duration, slow = stepped(odds, (base_unit, balance, goal, max_loss), UP_TO, flat=True)
    runs, many = repeated(odds.final_balances, balance, odds.error_bound)
    return Way(f"flat betting at {base_unit}", refund_rule(False), odds.probability,
               odds.final_balances, runs, duration, odds.expected_staked,
               round(balance, 2) - odds.expected_final_balance, slow, many)


def best_way(best, balance, goal, max_loss, la_partage):
    """The best possible play, taken to end at the goal or at the loss limit, as bold
    play does in whole chips: its duration and stakes depend on the strategy found."""
    finals = {round(balance - max_loss, 2): 1 - best.probability,
              round(balance + goal, 2): best.probability}
    runs, many = repeated(finals, balance, best.error_bound)
    return Way("best possible", refund_rule(la_partage), best.probability, finals, runs,
               repeated_skipped=many, expected_loss=(1 - best.probability) * max_loss
               - best.probability * goal)


def refund_rule(la_partage):
    return "refunds round(0.5 * stake, 2)" if la_partage else "a zero loses the stake"


def ways(live, best, base_unit, balance, goal, max_loss, la_partage, table_max, step):
    """Tervik, the best possible play (None when not worked out) and flat betting."""
    step("the odds card: Tervik's duration and repeated runs")
    found = [tervik_way(live, base_unit, balance, goal, max_loss, la_partage, table_max)]
    if best is not None:
        step("the odds card: the best possible play's repeated runs")
        found.append(best_way(best, balance, goal, max_loss, la_partage))
    step("the odds card: flat betting")
    found.append(flat_way(base_unit, balance, goal, max_loss))
    return found


# Texts

def at_pace(spins):
    """A number of spins as time at the stand-in table's pace, to the minute or the hour."""
    minutes = round(spins * SECONDS_PER_SPIN / 60)
    hours, minutes = divmod(minutes, 60)
    days, hours = divmod(hours, 24)
    if days:
        return f"{days} d {hours} h"
    return f"{hours} h {minutes} min" if hours else f"{minutes} min"


def spins_text(way, q):
    if way.duration is None:
        return "not worked out" if way.duration_skipped else "-"
    stepped_to = len(way.duration.ended) - 1
    if way.duration.ended[-1] < q:
        return f"beyond {stepped_to} ({at_pace(stepped_to)})"
    spins = way.duration.quantile(q)
    return f"{spins} ({at_pace(spins)})"


def ahead_text(way, k):
    if way.repeated is None or way.repeated.runs < k:
        return "not worked out"
    return percent(way.repeated.ahead_by_runs[k - 1])


def skipped_lines(found):
    """Why the figures left out were not worked out, and where to find them."""
    lines = []
    for way in found:
        if way.duration_skipped:
            lines.append(f"  {way.name}'s spins: not worked out here, {way.duration_skipped}; "
                         f"Tervik_Odds.duration gives them")
        elif way.duration is not None and way.duration.ended[-1] < max(QUANTILES):
            lines.append(f"  {way.name}'s spins stepped to {len(way.duration.ended) - 1}, as "
                         f"far as the card's work goes; Tervik_Odds.duration steps further")
        if way.repeated_skipped:
            runs = way.repeated.runs if way.repeated is not None else 0
            lines.append(f"  {way.name} ahead after more than {runs} runs: not worked out here, "
                         f"{way.repeated_skipped}; Tervik_Odds.repeated_runs gives it")
    return lines


def edge_text(way, la_partage):
    """The expected loss as a share of the amount staked, beside the table's edge."""
    share = way.expected_loss / way.expected_staked
    edge = 1 / 74 if la_partage and way.name == "Tervik" else 1 / 37
    named = "1/74" if edge < 1 / 37 else "1/37"
    said = (f"{way.name}: expected loss {way.expected_loss:.4f}, {100 * share:.4f}% of the "
            f"{way.expected_staked:.2f} staked: the table's edge {named}")
    if abs(share - edge) <= 1e-12:
        return said
    gain = 100 * (edge - share)
    return said + (f" {'less' if gain > 0 else 'plus'} {abs(gain):.4f} points that rounding "
                   f"the refunds gives")


def card_lines(found, la_partage):
    """The card, one figure a line, the ways of betting in columns."""
    width = 24
    rows = [("", [way.name for way in found]),
            ('chance of "Won"', [percent(way.probability) for way in found])]
    for q in QUANTILES:
        name = "median spins" if q == 0.5 else f"{100 * q:g}% of runs end within"
        rows.append((name, [spins_text(way, q) for way in found]))
    rows.append(("expected amount staked", [f"{way.expected_staked:.2f}"
                                            if way.expected_staked is not None else "-"
                                            for way in found]))
    for k in RUNS:
        rows.append((f"ahead after {k} runs", [ahead_text(way, k) for way in found]))
        rows.append((f"  expected total of {k}", [f"{way.expected_total(k):+.2f}"
                                                  for way in found]))
    lines = ["  " + f"{name:<{width}}" + "".join(f"{cell:>24}" for cell in cells)
             for name, cells in rows]
    for way in found:
        if way.expected_staked:
            lines.append("  " + edge_text(way, la_partage))
    rules = {way.refunds for way in found}
    lines.append("  refunds: " + (rules.pop() if len(rules) == 1 else "; ".join(
        f"{way.name} {way.refunds}" for way in found)))
    lines += skipped_lines(found)
    bound = max((way.repeated.error_bound for way in found if way.repeated), default=0.0)
    lines.append(f"  chances of being ahead exact to {bound:.0e}; times at the table's pace of "
                 f"{SECONDS_PER_SPIN} s a spin;")
    lines.append("  the best possible play taken to end at the goal or the loss limit")
    return lines


def print_card(found, la_partage):
    print("  the odds card, each run from the same balance:")
    for line in card_lines(found, la_partage):
        print(line)


def dry_run_lines(live, base_unit, balance, goal, max_loss, table, table_max=None):
    """The median duration and the chance of being ahead after 100 runs of the live run at
    the table, for the dry run."""
    duration, slow = stepped(live, (base_unit, balance, goal, max_loss), 0.5,
                             la_partage=TABLES[table]["la_partage"],
                             table_max=table_maximum(table, table_max))
    if duration is None:
        lines = [f"median length of the live run: not worked out here, {slow}; "
                 f"Tervik_Odds.duration gives it"]
    elif duration.median is None:
        stepped_to = len(duration.ended) - 1
        lines = [f"median length of the live run: beyond {stepped_to} spins "
                 f"({at_pace(stepped_to)} at {SECONDS_PER_SPIN} s a spin)"]
    else:
        lines = [f"median length of the live run: {duration.median} spins "
                 f"({at_pace(duration.median)} at {SECONDS_PER_SPIN} s a spin)"]
    if repeated_work(live.final_balances, balance, 100) > REPEATED_WORK:
        return lines + [f"chance of being ahead after 100 such runs: not worked out here, "
                        f"{too_many_totals(live.final_balances, balance, 100)}; "
                        f"Tervik_Odds.repeated_runs gives it"]
    ahead = Tervik_Odds.repeated_runs(live.final_balances, balance, 100, live.error_bound)
    return lines + [f"chance of being ahead after 100 such runs: {percent(ahead.ahead)} "
                    f"(expected total {ahead.expected_total:+.2f})"]


# The picture

def add_chart_option(parser):
    parser.add_argument("--chart", type=pathlib.Path, default=None, metavar="FILE",
                        help="draw the odds card into FILE (PNG, SVG or PDF by its suffix): "
                             "where a run ends, how long it goes on and the chance of being "
                             "ahead after k runs, for the three ways of betting")


def check_chart(chart):
    if chart is not None:
        chart_format(chart)


def save_card(chart, found, start, subtitle):
    """Draws the card into `chart`, replacing any file there only once it is drawn."""
    with staging(chart.parent, "--chart") as folder:
        drawn = folder / f"card{chart.suffix}"
        draw_card(drawn, found, start, subtitle)
        os.replace(drawn, chart)


COLOURS = {"Tervik": "tab:blue", "best possible": "tab:green"}
BINS = 35  # of the final balances
# The most spins ticks: a panel a third of the card wide holds this many labels of up to
# five characters ("17.5k") with room between them.
SPINS_TICKS = 7


def colour(way):
    return COLOURS.get(way.name, "tab:orange")


def round_width(rough):
    """The least of 1, 2 and 5 times a power of ten that is at least `rough`."""
    power = 10.0 ** math.floor(math.log10(rough)) if rough > 0 else 1.0
    return next(w * power for w in (1, 2, 5, 10) if w * power >= rough)


def short(chance):
    """A chance for the picture: to a tenth of a percent, or below it."""
    return f"{100 * chance:.1f}%" if chance >= 0.0005 or chance == 0 else "<0.1%"


def spins_label(spins, top):
    """A tick label of a spins axis that reaches `top`, in the unit all its ticks share:
    spins up to 10,000, thousands beyond (20k), millions from a million on (1.2M)."""
    if spins == 0:
        return "0"
    if top >= 1e6:
        return f"{spins / 1e6:g}M"
    if top >= 1e4:
        return f"{spins / 1e3:g}k"
    return f"{spins:g}"


def spins_ticks(axis):
    """At most SPINS_TICKS ticks on whole round numbers of spins, labelled short."""
    from matplotlib.ticker import FuncFormatter, MaxNLocator

    axis.set_major_locator(MaxNLocator(nbins=SPINS_TICKS - 1, steps=[1, 2, 2.5, 5, 10],
                                       integer=True, min_n_ticks=2))
    axis.set_major_formatter(FuncFormatter(
        lambda spins, _: spins_label(spins, max(map(abs, axis.get_view_interval())))))


def beneath(axes):
    """The panel's legend under it, where it hides no curve."""
    axes.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.13), frameon=False)


def draw_card(path, found, start, subtitle):
    card_figure(found, start, subtitle).savefig(path, dpi=100)


def card_figure(found, start, subtitle):
    """Three panels a player reads at a glance: where a run ends, how long it goes on,
    and the chance of being ahead after k runs."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(15, 6))
    FigureCanvasAgg(figure)
    ends, going, ahead = figure.subplots(1, 3)

    # Bars a round width apart, over the balances that hold a chance worth seeing.
    seen = [b for way in found for b, chance in way.final_balances.items() if chance >= 1e-4]
    low, high = min(seen + [start]), max(seen + [start])
    width = round_width((high - low) / BINS)
    low = math.floor(low / width) * width
    bins = math.floor((high - low) / width) + 1
    for place, way in enumerate(found):
        binned = [0.0] * bins
        for balance, chance in way.final_balances.items():
            at = math.floor((balance - low) / width)
            if 0 <= at < bins:
                binned[at] += 100 * chance
        shift = (place + 0.5) * width / len(found)
        ends.bar([low + i * width + shift for i in range(bins)], binned,
                 width=width / len(found), color=colour(way),
                 label=f"{way.name}: won {short(way.probability)}")
    ends.axvline(start, color="grey", linestyle="--", linewidth=0.8, label=f"start {start}")
    ends.set_xlabel(f"final balance (bars {width:g} wide)")
    ends.set_ylabel("chance (%)")
    ends.set_title("where one run ends")
    beneath(ends)

    for way in found:
        if way.duration is None:
            continue
        still = [100 * (1 - e) for e in way.duration.ended]
        median = way.duration.median
        going.plot(range(len(still)), still, color=colour(way),
                   label=f"{way.name}: median {spins_text(way, 0.5).replace(' (', ' spins (')}")
        if still[-1] >= 1:
            # Stepped only as far as the card's work goes: the curve stops, it does not fall.
            going.plot([len(still) - 1], [still[-1]], marker=">", color=colour(way))
            going.annotate(f"{still[-1]:.0f}% still going at {len(still) - 1:,}",
                           (len(still) - 1, still[-1]), textcoords="offset points",
                           xytext=(6, 4), fontsize=8, color=colour(way))
        if median is not None:
            going.axvline(median, color=colour(way), linestyle=":", linewidth=1)
    going.set_xlabel(f"spins ({SECONDS_PER_SPIN} s each at the table)")
    going.set_ylabel("chance the run is still going (%)")
    going.set_title("how long one run goes on")
    going.set_ylim(0, 100)
    spins_ticks(going.xaxis)
    if any(way.duration for way in found):
        beneath(going)
    else:
        going.text(0.5, 0.5, "not worked out here: the runs are too long", ha="center",
                   transform=going.transAxes)

    for way in found:
        if way.repeated is None:
            continue
        runs = way.repeated.runs
        shown = min(runs, 100)
        ahead.plot(range(1, runs + 1), [100 * a for a in way.repeated.ahead_by_runs],
                   color=colour(way),
                   label=f"{way.name}: {short(way.repeated.ahead_by_runs[shown - 1])} after "
                         f"{shown}, expected total {way.repeated.expected_total:+,.0f} after "
                         f"{runs}")
    ahead.axhline(50, color="grey", linewidth=0.8, linestyle="--")
    ahead.set_xscale("log")
    ahead.set_xlabel("runs played, each from the same balance")
    ahead.set_ylabel("chance of being ahead in total (%)")
    ahead.set_title("the same run played again and again")
    ahead.set_ylim(0, 100)
    beneath(ahead)

    for axes in (ends, going, ahead):
        axes.grid(True, alpha=0.3)
    figure.suptitle(subtitle, fontsize=10)
    figure.tight_layout()
    return figure
