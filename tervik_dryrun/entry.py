"""The command's entry point: Ctrl-C or SIGTERM ends it with one line from its first moment.

`main` installs the handlers before it imports anything of the command, so that
a signal that comes while the engine, the odds or the charts are still loading
unwinds like one that comes during the work.
"""

import sys

# The interpreter's built-in module under `signal`: importing `signal` itself
# takes a few milliseconds, during which Ctrl-C would still print a traceback.
import _signal as signal

PROG = "tervik-dryrun"
INTERRUPTED = 128 + signal.SIGINT  # the status of a command ended by Ctrl-C, as shells report it
TERMINATED = 128 + signal.SIGTERM  # and by a kill, likewise


class Terminated(BaseException):
    """Raised by SIGTERM, so that a command unwinds and cleans up as on Ctrl-C."""


def _ending(raised):
    def handler(signum, frame):
        # One signal ends the command; a second one must not cut its clean-up short.
        for ignored in (signal.SIGINT, signal.SIGTERM):
            signal.signal(ignored, signal.SIG_IGN)
        raise raised
    return handler


def main(argv=None):
    signal.signal(signal.SIGINT, _ending(KeyboardInterrupt))
    signal.signal(signal.SIGTERM, _ending(Terminated))
    try:
        from . import cli

        return cli.main(argv)
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return INTERRUPTED
    except Terminated:
        print(f"{PROG}: terminated", file=sys.stderr)
        return TERMINATED
