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


def import_in_new_process(module_folder, frozen_folder=None, after="",
                          before="") -> subprocess.CompletedProcess:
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


def refuse_new_files(folder) -> str:
    """Code after which no new file can be made in folder, as for a user who
    may write the files there but not the folder itself (which root ignores)."""
    return f"""
import errno as _errno, os as _os
_real_os_open = _os.open
def _refusing_open(path, flags, *args, **kwargs):
    if (flags & _os.O_CREAT and not _os.path.exists(path)
            and _os.path.dirname(_os.path.abspath(path)) == {str(folder)!r}):
        raise PermissionError(_errno.EACCES, "Permission denied", path)
    return _real_os_open(path, flags, *args, **kwargs)
_os.open = _refusing_open
"""


# A clock that moves only when the installer waits, so that no test waits
# for real; `waits` lists the waits.
FAKE_CLOCK = """
import time
waits = []
time.monotonic = lambda: sum(waits)
time.sleep = waits.append
"""


def lengthen_page(folder: pathlib.Path, lines: int) -> None:
    """Adds lines to the page, so that a rewrite cut short loses some."""
    with open(folder / PAGE, "a") as page:
        page.writelines(f"<!-- line {n} of the host's own page -->\n" for n in range(lines))


def use_temp(folder: pathlib.Path) -> str:
    """Code that makes folder the temporary directory, where edits in place
    keep their locks and copies."""
    folder.mkdir(parents=True, exist_ok=True)
    return f"import tempfile\ntempfile.tempdir = {str(folder)!r}\n"
