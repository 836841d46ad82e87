"""Progress of the longer work, shown on a terminal only.

A bar appears once its work has lasted `SHOW_AFTER` seconds and is cleared when
the work ends; when standard error is not a terminal nothing is ever written.
"""

import contextlib
import sys
import threading

SHOW_AFTER = 1.0  # seconds
TICK = 0.25  # seconds between two redraws of a bar whose work reports no steps


def bar(description, total, *, stream=None, show_after=SHOW_AFTER, **options):
    """A bar over `total` steps that the caller counts with `update()`."""
    from tqdm import tqdm  # of the dry run's extra, which the command checks for first

    return tqdm(total=total, desc=description, file=sys.stderr if stream is None else stream,
                disable=None, delay=show_after, leave=False, **options)


@contextlib.contextmanager
def ticking(description, *, stream=None, show_after=SHOW_AFTER):
    """The time spent so far on one call that reports no steps, redrawn from a thread.

    The call must let other threads run, as a solve does while it works.
    """
    with bar(description, None, stream=stream, show_after=show_after,
             bar_format="{desc} {elapsed}") as shown:
        done = threading.Event()

        def tick():
            while not done.wait(TICK):
                shown.update(0)

        ticker = threading.Thread(target=tick, daemon=True)
        ticker.start()
        try:
            yield
        finally:
            done.set()
            ticker.join()
