"""A simulated clock that stands in for the `time` module during a dry run.

The live run only ever calls `time()` and `sleep()`; sleeping advances the
simulated time at once and waits for real only a fraction of it, so an hour of
play passes in seconds and the table, which reads the same clock, moves on with it.
"""

import time as _time


class SimClock:
    """`time()` and `sleep()` of a clock that runs `speed` times faster than real time.

    A speed of 0 never waits for real: the run goes as fast as the machine can.
    """

    def __init__(self, start=None, speed=0.0, real_sleep=_time.sleep):
        if speed < 0:
            raise ValueError("speed must be 0 or more")
        self._now = _time.time() if start is None else float(start)
        self._start = self._now
        self.speed = speed
        self._real_sleep = real_sleep

    def time(self):
        return self._now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self._now += seconds
        if self.speed:
            self._real_sleep(seconds / self.speed)

    @property
    def elapsed(self):
        """Simulated seconds since the clock was made."""
        return self._now - self._start
