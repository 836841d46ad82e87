"""Runs the installer where it can touch nothing but a temporary folder.

Importing Add_strategy_Tervik edits index.html and scripts.js in its
front-end folder, so the tests never import it from site-packages as it is.
"""

import importlib.util
import pathlib
import shutil
import subprocess
import sys
import tempfile

FRONTEND = pathlib.Path(__file__).resolve().parent / "frontend"
PAGE = "index.html"
SCRIPT = "scripts.js"
LOCK = "Add_strategy_Tervik.lock"


def module_file() -> pathlib.Path:
    """The installed module's file, found without executing it."""
    spec = importlib.util.find_spec("Add_strategy_Tervik")
    assert spec is not None and spec.origin is not None, "Add_strategy_Tervik is not installed"
    return pathlib.Path(spec.origin)


def copy_frontend(folder: pathlib.Path) -> pathlib.Path:
    folder.mkdir(parents=True, exist_ok=True)
    for name in (PAGE, SCRIPT):
        shutil.copyfile(FRONTEND / name, folder / name)
    return folder


def copy_module(folder: pathlib.Path) -> pathlib.Path:
    folder.mkdir(parents=True, exist_ok=True)
    return pathlib.Path(shutil.copy(module_file(), folder))


def import_code(module_folder, frozen_folder=None, before="", after="") -> str:
    """Code that imports the module copied into module_folder, with
    sys._MEIPASS set to frozen_folder when given; before runs first, after
    next."""
    return (
        "import sys\n"
        f"sys.path.insert(0, {str(module_folder)!r})\n"
        + (f"sys._MEIPASS = {str(frozen_folder)!r}\n" if frozen_folder is not None else "")
        + before
        + "import Add_strategy_Tervik\n"
        + after
    )


def import_in_new_process(module_folder, frozen_folder=None, after="", before="") -> subprocess.CompletedProcess:
    """Runs import_code in a fresh interpreter."""
    code = import_code(module_folder, frozen_folder, before, after)
    return subprocess.run(
        [sys.executable, "-c", code], cwd=module_folder, capture_output=True, text=True, check=True
    )


def load_in_process():
    """The module imported here, its installation pointed at an empty folder."""
    if "Add_strategy_Tervik" in sys.modules:
        return sys.modules["Add_strategy_Tervik"]
    with tempfile.TemporaryDirectory() as empty:
        sys._MEIPASS = empty
        try:
            import Add_strategy_Tervik
        finally:
            del sys._MEIPASS
    return Add_strategy_Tervik
