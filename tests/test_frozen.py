"""Our modules in a host frozen with PyInstaller: the shipped hooks name every
module ours import, and a stand-in host bundled with no help of its own runs,
onedir and onefile, started twice each, just as it runs unfrozen."""

import json
import os
import pathlib
import re
import runpy
import shutil
import subprocess
import sys
from typing import NamedTuple

import pytest

TESTS = pathlib.Path(__file__).resolve().parent
HOST_MODULES = {"Velbrin", "Live_Graph"}
FRONT_END = ("index.html", "scripts.js")


def run(command, **options) -> str:
    done = subprocess.run(command, capture_output=True, text=True, **options)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


# The hiddenimports of every hook that the installed package offers
# PyInstaller, read in a fresh interpreter as a build would; with an argument,
# as a build on a system of that `os.name` reads them (the package picks its
# names by `os.name` as it loads).
HOOKS = (
    "import importlib.metadata, json, os, pathlib, runpy, sys\n"
    "(entry,) = importlib.metadata.distribution('tervik')"
    ".entry_points.select(group='pyinstaller40')\n"
    "here, os.name = os.name, (sys.argv[1:] or [os.name])[0]\n"
    "hook_dirs = entry.load()\n"
    "os.name = here\n"
    "(hooks,) = map(pathlib.Path, hook_dirs())\n"
    "print(json.dumps({hook.name: sorted(runpy.run_path(str(hook))['hiddenimports'])\n"
    "                  for hook in hooks.glob('hook-*.py')}))\n"
)


def test_the_hooks_name_every_module_ours_import(tmp_path):
    recorded = run([sys.executable, str(TESTS / "imports_used.py"), str(tmp_path / "work")])
    used = json.loads(recorded.splitlines()[-1])
    hooks = json.loads(run([sys.executable, "-c", HOOKS], cwd=tmp_path))
    assert hooks == {f"hook-{module}.py": sorted(set(names) - HOST_MODULES)
                     for module, names in used.items()}


def documented_hidden_imports(os_name) -> dict[str, list[str]]:
    """The table of docs/frozen.md, as the hooks' file names and their sorted names on a
    system of that `os.name`; "`a`, on Windows `b`" names `a`, or `b` on Windows."""
    rows = re.findall(r"^\| `(\w+)` \| (.+) \|$",
                      (TESTS.parent / "docs" / "frozen.md").read_text(), re.M)
    pick = (lambda m: m[2]) if os_name == "nt" else (lambda m: m[1])
    return {f"hook-{module}.py": sorted(re.findall(r"`(\w+)`", re.sub(
        r"`(\w+)`, on Windows `(\w+)`", lambda m: f"`{pick(m)}`", names)))
        for module, names in rows}


@pytest.mark.parametrize("os_name", ["posix", "nt"])
def test_the_docs_table_names_what_the_hooks_name(os_name, tmp_path):
    hooks = json.loads(run([sys.executable, "-c", HOOKS, os_name], cwd=tmp_path))
    assert documented_hidden_imports(os_name) == hooks


def front_end(folder: pathlib.Path) -> dict[str, str]:
    return {name: (folder / name).read_text() for name in FRONT_END}


def start(command, folder: pathlib.Path, cwd) -> tuple[str, str]:
    """Runs the host with its own APPDATA and temporary folder: the folder
    it ran from (the first line it prints), and the rest of what it printed."""
    (folder / "temp").mkdir(parents=True)
    env = {**os.environ, "APPDATA": str(folder), "TMPDIR": str(folder / "temp")}
    bundle, rest = run(command, cwd=cwd, env=env).split("\n", 1)
    return bundle.removeprefix("bundle "), rest


class Unfrozen(NamedTuple):
    source: pathlib.Path  # the host's script and its own modules
    output: str
    front_end: dict[str, str]  # as the host's start left it


# The unfrozen host finds its front end where a frozen one would.
UNFROZEN = ("import runpy, sys; sys._MEIPASS = sys.argv[1]; "
            "runpy.run_path('host.py', run_name='__main__')")


@pytest.fixture(scope="session")
def unfrozen(tmp_path_factory) -> Unfrozen:
    root = tmp_path_factory.mktemp("unfrozen")
    source = root / "source"
    source.mkdir()
    shutil.copy(TESTS / "frozen_host.py", source / "host.py")
    for stand_in in (TESTS / "host").glob("*.py"):
        shutil.copy(stand_in, source)
    front = root / "front"
    front.mkdir()
    for name in FRONT_END:
        shutil.copy(TESTS / "frontend" / name, front)
    _, output = start([sys.executable, "-c", UNFROZEN, str(front)], root / "run", cwd=source)
    return Unfrozen(source, output, front_end(front))


@pytest.fixture(scope="session")
def frozen(unfrozen, tmp_path_factory):
    """The host's binary for a mode, built on first use; both modes share
    one build folder."""
    root = tmp_path_factory.mktemp("frozen")
    data = [option for name in FRONT_END
            for option in ("--add-data", f"{TESTS / 'frontend' / name}{os.pathsep}.")]
    built = {}

    def binary(mode: str) -> pathlib.Path:
        if mode not in built:
            run([sys.executable, "-m", "PyInstaller", "--log-level", "ERROR", "--noconfirm",
                 f"--{mode}", "--workpath", root / "work", "--specpath", root / "work",
                 "--distpath", root / mode, *data, unfrozen.source / "host.py"], cwd=root)
            built[mode] = root / mode / ("host" if mode == "onefile" else "host/host")
        return built[mode]

    return binary


@pytest.mark.parametrize("mode", ["onedir", "onefile"])
def test_a_frozen_host_started_twice_runs_as_unfrozen(mode, frozen, unfrozen, tmp_path):
    binary = frozen(mode)
    folders = [tmp_path / f"start{n}" for n in (1, 2)]
    (first, output), (second, again) = (start([binary], folder, cwd=tmp_path) for folder in folders)
    lines = output.splitlines()
    assert lines[:3] == ["front end in the bundle: True", "page: 1 1", "script: 1 1"]
    assert lines[-1].endswith(" then run")  # the live run reached the graph's window loop
    assert output == again == unfrozen.output  # percentage and odds included
    if mode == "onedir":  # one front end, installed into once
        assert first == second
        assert front_end(pathlib.Path(first)) == unfrozen.front_end
    else:  # a fresh front end unpacked into each start's own temporary folder
        assert [pathlib.Path(first).parent, pathlib.Path(second).parent] == [
            folder / "temp" for folder in folders]
