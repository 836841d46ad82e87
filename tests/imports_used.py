"""Prints as JSON, for each of our modules, every module name it asks the
import system for while it loads and while each of its functions runs.

Run it in a fresh interpreter, with a new folder to work in as its argument.
It replaces `builtins.__import__`, through which the modules' C++ imports go,
and records the names asked for while no other import is under way, so that a
standard module's own imports stay out; a submodule named in a `from` import
counts by its full name.
"""

import builtins
import importlib
import json
import os
import pathlib
import shutil
import sys
from fractions import Fraction
from types import ModuleType

TESTS = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS / "host"))
import fake_time  # noqa: E402  (from the folder just put on the path)

work = pathlib.Path(sys.argv[1])
shutil.copytree(TESTS / "frontend", work / "frontend")
sys._MEIPASS = str(work / "frontend")
os.environ["APPDATA"] = str(work)
form = work / "Dovrel_Roulette" / "form_data.txt"
form.parent.mkdir()
form.write_text('{"option_menu_tervik": "Tervik on Odd"}')

real_import = builtins.__import__
asked: dict[str, set[str]] = {}
current = ""
depth = 0


def recording_import(name, globals=None, locals=None, fromlist=(), level=0):
    global depth
    outermost = depth == 0
    depth += 1
    try:
        module = real_import(name, globals, locals, fromlist, level)
    finally:
        depth -= 1
    if outermost:
        asked[current].add(name)
        for item in fromlist or ():
            value = getattr(module, item, None)
            if isinstance(value, ModuleType) and value.__name__ == f"{name}.{item}":
                asked[current].add(value.__name__)
    return module


def use_engine(Tervik):
    Tervik.Tervik_Simulator(1, 100, 50, 50)
    Tervik.Tervik_Simulator(Fraction(1), 10, 2, 2)  # the generic path
    Tervik.Tervik_Percentage(1, 10, 2, 2, "me", True)
    Tervik.Tervik_Optimal_Base_Unit("casino", "table", "EUR", 10, 2, 2, "me")
    Tervik.process_data(Tervik.read_data_from_file(str(form)))
    Tervik.time = fake_time
    Tervik.Tervik_Strategy("casino", "table", "EUR", 1, 100, 2, 2, 0, "me@example.com", "v2", True)


def use_installer(installer):
    page, script = installer.file_path_html, installer.file_path_js
    for add in (installer.add_code_after_line, installer.add_code_after_two_lines,
                installer.add_code_after_three_lines):
        add(page, "\n<!-- more -->\n", "<title>")
        add(page, "\n", "no such anchor")
        add(str(work / "missing.html"), "\n", "<title>")
    installer.delete_blocks_from_html_file(page, ["tervik_container"])
    installer.delete_blocks_from_js_file(script, ["function toggleTervikOptions"])


def use_odds(odds):
    odds.solve(1, 100, 50, 50).final_balances
    odds.solve(0.5, 20, 5, 5, la_partage=True)
    try:
        odds.solve(0.01, 100, 50, 50, max_states=10)
    except odds.TooManyStatesError:
        pass


builtins.__import__ = recording_import
for current, use in [("Tervik", use_engine), ("Add_strategy_Tervik", use_installer),
                     ("Tervik_Odds", use_odds)]:
    asked[current] = set()
    use(importlib.import_module(current))
builtins.__import__ = real_import
print(json.dumps({module: sorted(names) for module, names in asked.items()}))
