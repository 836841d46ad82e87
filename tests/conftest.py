"""Puts the stand-in host modules on the path before any test imports Tervik."""

import pathlib
import sys

HOST = pathlib.Path(__file__).resolve().parent / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))
