"""The interpreter exits normally while a daemon thread is inside one of our modules.

At shutdown the interpreter ends such a thread from whatever call was
waiting for the interpreter lock (glibc unwinds it with pthread_exit), in
the middle of an engine call. Each process below makes sure that happens
before it exits: the main thread, while finalising, waits until the daemon
thread is gone.
"""

import os
import textwrap

import pytest

from conftest import run_python

PROLOGUE = """
    import os, sys, threading, types
    import Tervik, Velbrin

    inside = threading.Event()


    class Wheel:
        # Wins and loses in turn: the balance never moves and the run never ends.
        won = False

        def randint(self, a, b):
            inside.set()
            self.won = not self.won
            return 1 if self.won else 0


    class Money(float):
        pass


    class Clock:
        def time(self):
            return 0.0

        def sleep(self, seconds):
            pass


    def never(*args):
        inside.set()
        return False
"""

# Runs in a module that only finalisation clears, after the interpreter has
# begun to end the other threads.
EPILOGUE = """
    def run():
        {call}

    threading.Thread(target=run, daemon=True).start()
    inside.wait()


    class UntilAlone:
        def __del__(self, listdir=os.listdir):
            while len(listdir("/proc/self/task")) > 1:
                pass


    waiter = types.ModuleType("waiter")
    waiter.until_alone = UntilAlone()
    sys.modules["waiter"] = waiter
"""

WAYS = {
    "simulator, generic": (
        "Tervik.random = Wheel()",
        "Tervik.Tervik_Simulator(Money(0.01), 100, 10, 10)"),
    "percentage": (
        "Tervik.random = Wheel()",
        "Tervik.Tervik_Percentage(Money(0.01), 100, 10, 10, 'user', True)"),
    "live run": (
        "Tervik.time = Clock(); Velbrin.can_I_bet = Velbrin.bet_time_closed = never",
        "Tervik.Tervik_Strategy('Casino', 'Table 1', 'EUR', 1, 100, 10, 50, 'red', 'u@x',"
        " 'v2', False)"),
    # The solves release the lock and take it back at every poll.
    "exact odds": (
        "import Tervik_Odds",
        "inside.set(); [Tervik_Odds.solve(0.2, 100, 50, 50) for _ in iter(int, 1)]"),
    # Large enough for the solve to keep threads of its own throughout.
    "exact odds, on threads": (
        "import Tervik_Odds",
        "inside.set(); [Tervik_Odds.solve(0.01, 100, 50, 50, max_memory=2**28)"
        " for _ in iter(int, 1)]"),
    "best possible": (
        "import Tervik_Odds",
        "inside.set(); [Tervik_Odds.best_possible(100, 50, 50, True) for _ in iter(int, 1)]"),
    # The pace's own multiplication runs for ever inside the method.
    "expected duration": (
        "import Tervik_Odds\n"
        "class Pace:\n"
        "    def __rmul__(self, spins):\n"
        "        inside.set()\n"
        "        while True: pass",
        "Tervik_Odds.solve(0.2, 100, 50, 50).expected_duration(Pace())"),
}


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
@pytest.mark.parametrize("setup, call", WAYS.values(), ids=WAYS.keys())
def test_exit_with_a_daemon_thread_inside_a_module(setup, call):
    done = run_python(textwrap.dedent(PROLOGUE) + setup + "\n"
                      + textwrap.dedent(EPILOGUE).format(call=call))
    assert (done.returncode, done.stderr) == (0, "")
