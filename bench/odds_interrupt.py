"""How soon Tervik_Odds answers Ctrl-C, at every moment of a long solve.

The solve releases the interpreter lock and polls for signals every so
often; a signal is only acted on at a poll. Here a timer signal (SIGALRM)
is armed again and again through each run, INTERVAL after its handler last
ran: the handler runs at the solve's next poll, so how late it runs is how
long Ctrl-C would wait at that moment. The table gives, per setting, the
length of the run, how many times the handler ran, and the worst and the
99th percentile of the waits, with when in the run the worst one fell.
POSIX only (setitimer). Run it with the project installed:

    .venv/bin/python bench/odds_interrupt.py
"""

import signal
import sys
import time

import Tervik_Odds

INTERVAL = 0.005  # seconds from one handler run to the next alarm

SETTINGS = [
    "solve(0.01, 1000, 500, 500)",
    "solve(0.01, 300, 150, 150, True)",
    "best_possible(100, 150, 150)",
    "best_possible(100, 150, 150, True)",
    "best_possible(500, 500, 500.1, table_max=50)",
    "best_possible(500, 500, 500, True, table_max=50)",
]


def waits_during(work):
    """Runs work() under the alarms; the waits as (when, how long) pairs."""
    waits = []
    start = time.perf_counter()
    due = [start + INTERVAL]

    def on_alarm(signum, frame):
        now = time.perf_counter()
        waits.append((now - start, now - due[0]))
        due[0] = now + INTERVAL
        signal.setitimer(signal.ITIMER_REAL, INTERVAL)

    previous = signal.signal(signal.SIGALRM, on_alarm)
    signal.setitimer(signal.ITIMER_REAL, INTERVAL)
    try:
        work()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    return time.perf_counter() - start, waits


def main():
    if not hasattr(signal, "setitimer"):
        sys.exit("needs signal.setitimer (POSIX)")
    print(f"{'setting':36} {'run s':>7} {'polls':>6} {'worst s':>8} {'at s':>7} {'p99 s':>7}")
    for name in SETTINGS:
        took, waits = waits_during(lambda: eval(name, vars(Tervik_Odds)))
        late = sorted(w for _, w in waits)
        when, worst = max(waits, key=lambda w: w[1])
        p99 = late[min(len(late) - 1, int(0.99 * len(late)))]
        print(f"{name:36} {took:7.2f} {len(waits):6d} {worst:8.3f} {when:7.2f} {p99:7.3f}",
              flush=True)


if __name__ == "__main__":
    main()
