"""Calls that come back into the engine through Python code: a cycle ends in
RecursionError, as the same code written in Python ends, never in a crash,
and the interpreter's count of levels is whole again afterwards."""

import pytest

from conftest import run_python

# Each call re-enters from inside the random.randint that the run draws from.
REENTRY = {
    "simulator": "Tervik.Tervik_Simulator(1, 100, 1, 1)",
    "percentage": "Tervik.Tervik_Percentage(1, 100, 1, 1, 'u', True)",
    "search": "Tervik.Tervik_Optimal_Base_Unit('c', 't', 'EUR', 100, 1, 1, 'u')",
}


@pytest.mark.parametrize("stack", [None, 4 << 20], ids=["main thread", "4 MiB thread"])
@pytest.mark.parametrize("call", REENTRY.values(), ids=REENTRY.keys())
def test_a_cycle_through_randint_raises_recursion_error(call, stack):
    result = run_python(f"""
        import threading, types
        import Tervik, Velbrin
        Velbrin.get_base_units = lambda casino, table, currency: [1]
        depth = 0
        def randint(a, b):
            global depth
            depth += 1
            {call}
            return 5
        def cycle():
            global depth
            Tervik.random = types.SimpleNamespace(randint=randint)
            depths = []
            for _ in range(3):
                depth = 0
                try:
                    {call}
                except RecursionError:
                    depths.append(depth)
            Tervik.random = __import__("random")
            # every level given back: no later cycle gets less deep than the
            # first, and a plain call still runs
            print(len(depths), min(depths[1:]) >= depths[0] > 100,
                  Tervik.Tervik_Simulator(1, 100, 0, 1))
        stack = {stack!r}
        if stack is None:
            cycle()
        else:
            threading.stack_size(stack)
            thread = threading.Thread(target=cycle)
            thread.start()
            thread.join()
    """)
    # (the search announces itself at every level)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines()[-1] == "3 True yes"
