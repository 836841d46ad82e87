"""A status line and a progress bar for a command's work, shown on a terminal only.

The line appears once the work has lasted `SHOW_AFTER` seconds, names the step
under way with the time spent so far, and is cleared when the work ends; when
standard error is not a terminal, or tqdm (of the dry run's extra) is not
installed, nothing is ever written.
"""

import contextlib
import importlib.util
import sys
import threading

SHOW_AFTER = 1.0  # seconds
TICK = 0.25  # seconds between two redraws


@contextlib.contextmanager
def status(*, stream=None, show_after=SHOW_AFTER):
    """Yields `step(text)`, which names the step under way.

    A thread redraws the line, so that the time goes on during a step that
    reports nothing itself, such as a solve, which lets other threads run.
    """
    if importlib.util.find_spec("tqdm") is None:
        yield lambda text: None
        return
    from tqdm import tqdm

    with tqdm(total=None, bar_format="{desc} {elapsed}", disable=None, leave=False,
              delay=show_after, file=sys.stderr if stream is None else stream) as line:
        done = threading.Event()

        def redraw():
            while not done.wait(TICK):
                line.update(0)  # draws once the delay has passed

        drawer = threading.Thread(target=redraw, daemon=True)
        drawer.start()
        try:
            yield lambda text: line.set_description_str(text, refresh=False)
        finally:
            done.set()
            drawer.join()


@contextlib.contextmanager
def bar(total, desc, unit):
    """Yields `advance(n=1)` of a bar of `total` steps; shown as the status line is."""
    if importlib.util.find_spec("tqdm") is None:
        yield lambda n=1: None
        return
    from tqdm import tqdm

    with tqdm(total=total, desc=desc, unit=unit, disable=None, leave=False) as shown:
        yield shown.update
