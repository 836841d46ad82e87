"""A start of the host killed while it installs, or ended by the interpreter's
exit, and the starts after it: each run in its own interpreter, killed with
real signals."""

import os
import signal
import subprocess
import sys

import pytest

from installer_support import (
    FAKE_CLOCK,
    FRONTEND,
    LOCK,
    PAGE,
    SCRIPT,
    copy_frontend,
    copy_module,
    import_code,
    import_in_new_process,
    lengthen_page,
    refuse_new_files,
    use_temp,
)
from test_installer_import import (
    AS_ON_WINDOWS, CODE1, MENU_ANCHOR, after_anchor, contents, installed, originals_in,
)

if os.name == "nt":
    pytest.skip("POSIX signals, and locking emulated as on Windows", allow_module_level=True)

# Writes half of what the text-mode rewrite of the given edit writes (1 for
# the first), says so, and waits there until the process is ended.
CUT_THE_WRITE = """
import builtins, sys
open_text = builtins.open
rewrites = []
class HalfWritten:
    def __init__(self, file):
        self.file = file
    def writelines(self, lines):
        self.file.writelines(lines[: len(lines) // 2])
        self.file.flush()
        sys.stdout.write("cut"); sys.stdout.flush()
        sys.stdin.read()
    def __getattr__(self, name):
        return getattr(self.file, name)
def cutting_open(file, mode="r", *args, **kwargs):
    opened = open_text(file, mode, *args, **kwargs)
    if mode == "w":
        rewrites.append(file)
        if len(rewrites) == {edit}:
            return HalfWritten(opened)
    return opened
builtins.open = cutting_open
"""


def files_in(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def next_start(folder, before=""):
    """A start after the one that was ended: what it printed besides the
    number of times it waited, and that number."""
    done = import_in_new_process(folder, before=before + FAKE_CLOCK, after="print(len(waits))")
    *printed, waits = done.stdout.splitlines()
    return printed, int(waits)


def end_while_writing(folder, before, edit, sig):
    """A start ended by sig while it writes the given edit (CUT_THE_WRITE)."""
    cut = CUT_THE_WRITE.format(edit=edit)
    host = subprocess.Popen(
        [sys.executable, "-c", import_code(folder, before=before + cut)],
        cwd=folder, text=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    assert host.stdout.read(3) == "cut"
    host.send_signal(sig)
    assert host.wait() == -sig


# The page's two edits: cut in the first, the half written holds the first
# text; in the second, both texts, the first one whole.
@pytest.mark.parametrize("edit", [1, 2], ids=["first edit", "second edit"])
@pytest.mark.parametrize("locking", ["", AS_ON_WINDOWS], ids=["", "locking as on Windows"])
@pytest.mark.parametrize("refusing", [False, True], ids=["folder takes files", "refuses them"])
@pytest.mark.parametrize("sig", [signal.SIGKILL, signal.SIGTERM, signal.SIGINT],
                         ids=lambda s: s.name)
def test_a_start_ended_while_writing_leaves_the_files_whole(tmp_path, refusing, sig, locking,
                                                              edit):
    folder = copy_frontend(tmp_path / "front")
    lengthen_page(folder, 2000)
    originals = originals_in(folder)
    module = copy_module(folder)
    temp = tmp_path / "temp"
    before = locking + use_temp(temp) + (refuse_new_files(folder) if refusing else "")
    end_while_writing(folder, before, edit, sig)

    # The next start takes over at once, finds whole files and completes the
    # installation: each text once.
    assert next_start(folder, before) == ([], 0)
    assert contents(folder) == installed(*originals)
    assert sorted(p.name for p in folder.iterdir()) == sorted([PAGE, SCRIPT, module.name])
    assert files_in(temp) == []


def open_to_others(own):
    own.chmod(0o777)
    return [f"An error occurred: [Errno 13] Not a folder of this user's own: '{own}'"] * 4


def copy_not_a_file(own):
    (copy,) = own.glob("*.orig")
    copy.unlink()
    copy.mkdir()
    return [f"An error occurred: [Errno 21] Is a directory: '{copy}'"] * 2


@pytest.mark.parametrize("spoil", [open_to_others, copy_not_a_file])
def test_a_file_that_cannot_be_mended_is_not_looked_in(tmp_path, spoil):
    """Cut short in place, the page holds both its texts in the half written:
    the next start reports why it cannot mend it rather than skip them."""
    folder = copy_frontend(tmp_path / "front")
    lengthen_page(folder, 2000)
    copy_module(folder)
    temp = tmp_path / "temp"
    before = use_temp(temp) + refuse_new_files(folder)
    end_while_writing(folder, before, 2, signal.SIGKILL)
    printed = spoil(temp / f"Add_strategy_Tervik-{os.getuid()}")
    assert next_start(folder, before) == (printed, 0)


@pytest.mark.parametrize("before", ["", AS_ON_WINDOWS], ids=["", "locking as on Windows"])
def test_a_lock_left_by_a_dead_start_is_taken_over(tmp_path, before):
    """The dead start had put the first text in."""
    copy_frontend(tmp_path)
    module = copy_module(tmp_path)
    page, script = originals_in(FRONTEND)
    (tmp_path / PAGE).write_text(after_anchor(page, MENU_ANCHOR, 0, CODE1, strip=True))
    (tmp_path / LOCK).write_bytes(b"")
    assert next_start(tmp_path, before) == ([], 0)
    assert contents(tmp_path) == installed(page, script)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([PAGE, SCRIPT, module.name])


# A daemon thread that imports the installer and is caught inside it, the
# lock held, when the interpreter exits: it is let go by the exit itself.
IMPORT_ON_A_DAEMON_THREAD = """
import atexit, builtins, threading
inside = threading.Event()
hold = threading.Lock()
hold.acquire()
atexit.register(hold.release)
real_open = builtins.open
def holding_open(file, *args, **kwargs):
    if str(file).endswith("index.html") and not inside.is_set():
        inside.set()
        hold.acquire()
    return real_open(file, *args, **kwargs)
builtins.open = holding_open
def install():
    try:
        import Add_strategy_Tervik  # noqa: F401
    finally:
        inside.set()  # so that a failed import does not keep the main thread waiting
threading.Thread(target=install, daemon=True).start()
inside.wait()
print("exiting")
"""


def test_exit_during_an_installation_on_a_daemon_thread(tmp_path):
    copy_frontend(tmp_path)
    module = copy_module(tmp_path)
    code = "import sys\n" f"sys.path.insert(0, {str(tmp_path)!r})\n" + IMPORT_ON_A_DAEMON_THREAD
    for run in range(5):
        done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                              text=True)
        assert (done.returncode, done.stdout, done.stderr) == (0, "exiting\n", ""), f"run {run}"
        printed, waits = next_start(tmp_path)
        assert (printed, waits) == ([], 0), f"run {run}"
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted([PAGE, SCRIPT, module.name])
