"""Puts the stand-in host modules on the path before any test imports Tervik,
runs code in a new interpreter that finds them the same way, and lets Ctrl-C
reach the processes the tests interrupt wherever the suite was started."""

import os
import pathlib
import signal
import subprocess
import sys
import textwrap

HOST = pathlib.Path(__file__).resolve().parent / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))

# A suite started in the background (`./test.sh &`, nohup) inherits SIGINT
# ignored, and so would every process the tests start and then interrupt,
# which would wait for ever: they start as from a console, Ctrl-C heard.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


def run_python(code, *, path=(str(HOST),)):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True)
