"""PyInstaller hooks for the Tervik modules.

PyInstaller's analysis reads Python code only, so it cannot see the modules
that our extension modules import from C++. The hooks in this folder name
them, and PyInstaller finds the folder through the `pyinstaller40` entry
point `hook-dirs`.
"""

import os
import pathlib

# Everything each module imports when it is loaded or when its functions run,
# less the host's own Velbrin and Live_Graph, which the host bundles itself.
HIDDEN_IMPORTS = {
    "Tervik": ["datetime", "json", "os", "random", "time"],
    # its file locks: fcntl, or on Windows msvcrt, which is built in there
    "Add_strategy_Tervik": ["os", "stat", "sys", "tempfile", "time",
                            "msvcrt" if os.name == "nt" else "fcntl"],
    "Tervik_Odds": [],
}


def get_hook_dirs() -> list[str]:
    return [str(pathlib.Path(__file__).resolve().parent)]
