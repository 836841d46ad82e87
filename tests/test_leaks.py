"""No path through the engine keeps a reference or memory it should not."""

import gc
import random
import sys
import tracemalloc

import pytest

import Tervik
import Velbrin


def growth(call, repeat=300):
    """Bytes still allocated after `repeat` more calls than a warm-up did."""
    for _ in range(20):
        call()
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(repeat):
            call()
        gc.collect()
        return tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()


def swallow(call, *errors):
    def run(amount):
        try:
            call(amount)
        except errors:
            pass
    return run


class Amount(float):
    """An argument whose reference count the test can watch."""


CASES = {
    "simulator": lambda a: Tervik.Tervik_Simulator(a, 30, 10, 10),
    "simulator keywords": lambda a: Tervik.Tervik_Simulator(goal=10, base_unit=a,
                                                            initial_balance=30, max_loss=10),
    "percentage": lambda a: Tervik.Tervik_Percentage(a, 10, 1, 2, a, a),
    "native simulator": lambda a: Tervik.Tervik_Simulator(1.0, 30, 10, 10),
    "native percentage": lambda a: Tervik.Tervik_Percentage(1, 10.0, 1, 2, a, a),
    "search": lambda a: Tervik.Tervik_Optimal_Base_Unit(a, a, a, 10, 1, 2, a),
    "binding error": swallow(lambda a: Tervik.Tervik_Simulator(a, a, a, a, a), TypeError),
    "refused unit": swallow(lambda a: Tervik.Tervik_Simulator(-a, a, a, a), ValueError),
    "type error": swallow(lambda a: Tervik.Tervik_Simulator(a, "x", a, a), TypeError),
    "empty search": swallow(lambda a: Tervik.Tervik_Optimal_Base_Unit(a, a, a, a, a, a, []),
                            ValueError),
}


@pytest.mark.parametrize("name", CASES)
def test_no_leaks(name, monkeypatch, capsys):
    monkeypatch.setattr(Velbrin, "base_units", [1, 2])
    if name == "empty search":
        monkeypatch.setattr(Velbrin, "get_base_units", lambda *args: [])
    random.seed(1)
    amount = Amount(1.0)
    body = CASES[name]
    refs = sys.getrefcount(amount)
    slow = "search" in name or "percentage" in name
    assert growth(lambda: body(amount), repeat=30 if slow else 300) < 4096
    assert sys.getrefcount(amount) == refs
