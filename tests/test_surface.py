"""What the host sees of the engine: loading, the namespace, argument binding."""

import importlib
import inspect
import os
import subprocess
import sys

import pytest

from conftest import HOST, run_python

import Tervik

FUNCTIONS = [
    "read_data_from_file",
    "process_data",
    "Tervik_Strategy",
    "Tervik_Simulator",
    "Tervik_Percentage",
    "Tervik_Optimal_Base_Unit",
]
MODULES = ["Velbrin", "Live_Graph", "time", "random", "datetime", "os", "json"]


# Python defs of the same signatures: binding must fail exactly as these do.
def read_data_from_file(file_path, /): ...
def process_data(data, /): ...
def Tervik_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                    to_addr, version, liveStats): ...
def Tervik_Simulator(base_unit, initial_balance, goal, max_loss): ...
def Tervik_Percentage(base_unit, initial_balance, goal, max_loss, username, already_checked): ...
def Tervik_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss,
                             username): ...


def test_namespace_holds_exactly_the_modules_and_functions_in_binding_order():
    result = run_python("""
        import Tervik
        print([n for n in vars(Tervik) if not (n.startswith("__") and n.endswith("__"))])
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"{MODULES + FUNCTIONS}\n"
    import datetime, json, random, time
    import Live_Graph, Velbrin
    assert Tervik.datetime is datetime.datetime
    for module in (json, os, random, time, Velbrin, Live_Graph):
        assert getattr(Tervik, module.__name__) is module


def test_loading_imports_in_order_and_prints_nothing():
    result = run_python("""
        import builtins
        seen = []
        real = builtins.__import__
        def spy(name, globals=None, locals=None, fromlist=(), level=0):
            if (globals or {}).get("__name__") == "Tervik":
                seen.append((name, fromlist, level))
            return real(name, globals, locals, fromlist, level)
        builtins.__import__ = spy
        import Tervik
        builtins.__import__ = real
        print(seen)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "[('Velbrin', None, 0), ('Live_Graph', None, 0), ('time', None, 0), "
        "('random', None, 0), ('datetime', ('datetime',), 0), ('os', None, 0), "
        "('json', None, 0)]\n")


def test_a_failed_import_leaves_no_module_and_a_later_import_retries(tmp_path):
    result = run_python(f"""
        import sys
        try:
            import Tervik
        except ModuleNotFoundError as e:
            print(repr(e.name), "Tervik" in sys.modules)
        sys.path.insert(0, {str(HOST)!r})
        import Tervik
        print(Tervik.Tervik_Simulator(1, 100, 0, 10))
    """, path=())
    assert result.returncode == 0, result.stderr
    assert result.stdout == "'Velbrin' False\nyes\n"


def test_a_datetime_module_without_the_class_fails_as_the_import_statement_does(tmp_path):
    (tmp_path / "datetime.py").write_text("")
    result = run_python("""
        def failure(load):
            try:
                load()
            except ImportError as e:
                return type(e), str(e), e.name, e.path, e.name_from
        def statement():
            from datetime import datetime
        def engine():
            import Tervik
        ours, theirs = failure(engine), failure(statement)
        print(ours == theirs, ours[1:])
    """, path=(str(tmp_path), str(HOST)))
    assert result.returncode == 0, result.stderr
    path = tmp_path / "datetime.py"
    assert result.stdout == (f"True (\"cannot import name 'datetime' from 'datetime' ({path})\", "
                             f"'datetime', {str(path)!r}, 'datetime')\n")


def test_reimport_builds_a_fresh_module_and_the_old_one_keeps_working():
    old = sys.modules.pop("Tervik")
    try:
        new = importlib.import_module("Tervik")
        assert new is not old
        assert new.Tervik_Simulator is not old.Tervik_Simulator
        assert old.Tervik_Simulator(1, 100, 0, 10) == new.Tervik_Simulator(1, 100, 0, 10) == "yes"
        assert importlib.reload(new) is new
    finally:
        sys.modules["Tervik"] = old


@pytest.mark.parametrize("name", FUNCTIONS)
def test_signature_and_one_line_description(name):
    function = getattr(Tervik, name)
    assert inspect.signature(function) == inspect.signature(globals()[name])
    assert function.__doc__ and "\n" not in function.__doc__.strip()


CALLS = [
    ("Tervik_Simulator", (1, 2, 3), {}),
    ("Tervik_Simulator", (1,), {}),
    ("Tervik_Simulator", (), {}),
    ("Tervik_Simulator", (1, 2, 3, 4, 5), {}),
    ("Tervik_Simulator", (1, 2, 3, 4, 5), {"goal": 1}),
    ("Tervik_Simulator", (1, 2, 3), {"goal": 1}),
    ("Tervik_Simulator", (1, 2, 3, 4), {"x": 1}),
    ("Tervik_Simulator", (1,), {"goal": 3}),
    ("Tervik_Simulator", (), {"goal": 1, "x": 2, "max_loss": 3}),
    ("Tervik_Percentage", (1, 2, 3, 4, 5), {}),
    ("Tervik_Percentage", (1, 2, 3, 4, 5, 6, 7), {}),
    ("Tervik_Optimal_Base_Unit", (), {"username": 1}),
    ("Tervik_Strategy", tuple(range(12)), {}),
    ("Tervik_Strategy", tuple(range(10)), {"liveStats": 1, "casino": 2}),
    ("read_data_from_file", (), {"file_path": "x"}),
    ("read_data_from_file", ("x",), {"file_path": "x"}),
    ("read_data_from_file", (), {"x": 1}),
    ("read_data_from_file", (), {}),
    ("read_data_from_file", ("a", "b"), {}),
    ("process_data", ({}, {}), {"data": 1}),
    ("process_data", (), {"data": {}}),
]


@pytest.mark.parametrize("name, args, kwargs", CALLS)
def test_binding_errors_match_a_python_def(name, args, kwargs, capsys):
    with pytest.raises(TypeError) as expected:
        globals()[name](*args, **kwargs)
    with pytest.raises(TypeError) as got:
        getattr(Tervik, name)(*args, **kwargs)
    assert str(got.value) == str(expected.value)
    assert capsys.readouterr().out == ""


def test_keywords_in_any_order_bind_like_positions(monkeypatch):
    import random
    random.seed(5)
    positional = [Tervik.Tervik_Simulator(1, 30, 10, 10) for _ in range(50)]
    random.seed(5)
    keywords = [Tervik.Tervik_Simulator(max_loss=10, goal=10, initial_balance=30, base_unit=1)
                for _ in range(50)]
    assert positional == keywords


def test_stubs_agree_with_the_module(tmp_path):
    env = dict(os.environ, PYTHONPATH=str(HOST), MYPY_CACHE_DIR=str(tmp_path))
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "Tervik"], env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
