"""Puts the stand-in host modules on the path before any test imports Tervik,
and runs code in a new interpreter that finds them the same way."""

import os
import pathlib
import subprocess
import sys
import textwrap

HOST = pathlib.Path(__file__).resolve().parent / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))


def run_python(code, *, path=(str(HOST),)):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True)
