"""What the benchmark scripts share: the best of three timed calls."""

import time


def best_of_three(work):
    """The least wall time of three calls of `work`, and what the last returned."""
    best, result = None, None
    for _ in range(3):
        start = time.perf_counter()
        result = work()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best, result
