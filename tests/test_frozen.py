"""Our modules in a host frozen with PyInstaller: the shipped hooks name every
module ours import, and a stand-in host bundled with no help of its own runs,
onedir and onefile, started twice each, just as it runs unfrozen."""

import json
import os
import pathlib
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
# PyInstaller, read in a fresh interpreter as a build would.
HOOKS = (
    "import importlib.metadata, json, pathlib, runpy\n"
    "(entry,) = importlib.metadata.distribution('tervik').entry_points.select(group='pyinstaller40')\n"
    "(hooks,) = map(pathlib.Path, entry.load()())\n"
    "print(json.dumps({hook.name: sorted(runpy.run_path(str(hook))['hiddenimports'])\n"
    "                  for hook in hooks.glob('hook-*.py')}))\n"
)


def test_the_hooks_name_every_module_ours_import(tmp_path):
    recorded = run([sys.executable, str(TESTS / "imports_used.py"), str(tmp_path / "work")])
    used = json.loads(recorded.splitlines()[-1])
    hooks = json.loads(run([sys.executable, "-c", HOOKS], cwd=tmp_path))
    assert hooks == {f"hook-{module}.py": sorted(set(names) - HOST_MODULES)
                     for module, names in used.items()}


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
UNFROZEN = "import runpy, sys; sys._MEIPASS = sys.argv[1]; runpy.run_path('host.py', run_name='__main__')"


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
