"""Stands in for the module `time` in a script's live run: sleeping only
moves the clock on, so the run never waits."""

now = 0.0


def time():
    return now


def sleep(seconds):
    global now
    now += seconds
