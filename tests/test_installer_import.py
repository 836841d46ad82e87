"""Importing the installer, each time in a fresh interpreter, against a
copy of the stand-in front end."""

import json
import os
import subprocess
import sys

import pytest

from installer_support import (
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


def rows(*table):
    """A text from (leading spaces, text, trailing spaces) rows."""
    return "".join(" " * lead + text + " " * trail + "\n" for lead, text, trail in table)


CODE1 = rows((0, "", 0), (44, '<option value="Tervik">Tervik</option>', 0))
CODE2 = rows(
    (0, "", 0),
    (36, '<div id="tervik_container" class="hidden">', 0),
    (40, '<select id="option_menu_tervik" name="option_menu_tervik" >', 0),
    (44, '<option value="" disabled selected>Select a Tervik option:</option>', 0),
    *((44, f'<option value="Tervik on {c}">Tervik on {c}</option>', 0)
      for c in ("Red", "Black", "1-18", "19-36", "Even", "Odd")),
    (40, "</select>", 3),
)
CODE3 = rows((0, "", 0), (0, "toggleTervikOptions();", 0))
CODE4 = rows(
    (0, "", 0),
    (0, "function toggleTervikOptions() {", 0),
    (4, "var strategyDropdown = document.getElementById('option_menu_strategy');", 0),
    (4, "var tervikContainer = document.getElementById('tervik_container');", 1),
    (4, "var tervikDropdown = document.getElementById('option_menu_tervik');", 1),
    (0, "", 0),
    (4, "// Add event listener to the strategy dropdown", 0),
    (4, "strategyDropdown.addEventListener('change', function () {", 0),
    (8, "if (this.value === 'Tervik') {", 0),
    (12, "tervikContainer.classList.remove('hidden');", 0),
    (12, "tervikDropdown.setAttribute('required', 'required'); // Make dropdown required", 0),
    (8, "} else {", 0),
    (12, "tervikContainer.classList.add('hidden');", 0),
    (12, "tervikDropdown.removeAttribute('required'); // Remove dropdown required attribute", 0),
    (12, 'tervikDropdown.value = ""; // Reset dropdown value', 0),
)

MENU_ANCHOR = '<option value="Marvesto">Marvesto</option> '
INPUT_ANCHOR = (
    " " * 40 + '<input type="number" id="tolvenPick_center_input" name="tolvenPick_center"'
    ' placeholder="Your lucky number" min="1" max="36">'
)
CALL_ANCHOR = "toggleQuadrelOptions();"
RESET_ANCHOR = 'tolvenMarkInput.value = "";'

GLOBALS = [
    "os", "sys",
    "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
    "delete_blocks_from_html_file", "delete_blocks_from_js_file",
    "code1", "code2", "code3", "code4",
    "base_path", "file_path_html", "file_path_js",
]

REPORT = (
    "import json, os\n"
    "m = Add_strategy_Tervik\n"
    "print(json.dumps({'globals': [k for k in vars(m) if not k.startswith('__')],\n"
    "    'codes': [m.code1, m.code2, m.code3, m.code4], 'file': m.__file__,\n"
    "    'paths': [m.base_path, m.file_path_html, m.file_path_js], 'os': m.os is os}))\n"
)


def after_anchor(text, anchor, copied, code, strip=False):
    """text with code put in after the first line holding anchor and the
    copied lines that follow it, those repeated after code."""
    lines = text.splitlines(keepends=True)
    i = next(n for n, line in enumerate(lines) if anchor in line)
    head = lines[: i + 1]
    if strip:
        head[-1] = head[-1].rstrip("\n")
    return "".join(head + lines[i + 1 : i + 1 + copied] + [code] + lines[i + 1 :])


def installed(page, script):
    page = after_anchor(page, INPUT_ANCHOR, 1, CODE2)
    page = after_anchor(page, MENU_ANCHOR, 0, CODE1, strip=True)
    script = after_anchor(script, CALL_ANCHOR, 0, CODE3, strip=True)
    script = after_anchor(script, RESET_ANCHOR, 3, CODE4)
    return page.encode(), script.encode()


def originals_in(folder):
    return (folder / PAGE).read_text(), (folder / SCRIPT).read_text()


def originals():
    return originals_in(FRONTEND)


def contents(folder):
    return (folder / PAGE).read_bytes(), (folder / SCRIPT).read_bytes()


def test_the_four_texts():
    assert [len(c) for c in (CODE1, CODE2, CODE3, CODE4)] == [84, 939, 24, 782]


def test_not_frozen_installs_beside_the_module(tmp_path):
    copy_frontend(tmp_path)
    module = copy_module(tmp_path)
    done = import_in_new_process(tmp_path, after=REPORT)
    report = json.loads(done.stdout)
    assert report["globals"] == GLOBALS
    assert report["codes"] == [CODE1, CODE2, CODE3, CODE4]
    assert report["file"] == str(module)
    assert report["paths"] == [str(tmp_path), str(tmp_path / PAGE), str(tmp_path / SCRIPT)]
    assert report["os"]
    assert contents(tmp_path) == installed(*originals())


def test_frozen_installs_into_the_bundle(tmp_path):
    beside, bundle = copy_frontend(tmp_path / "module"), copy_frontend(tmp_path / "bundle")
    copy_module(beside)
    done = import_in_new_process(beside, frozen_folder=bundle, after=REPORT)
    assert json.loads(done.stdout)["paths"][0] == str(bundle)
    assert contents(bundle) == installed(*originals())
    assert contents(beside) == tuple(t.encode() for t in originals())


def test_missing_files_are_reported_and_the_import_goes_on(tmp_path):
    module = copy_module(tmp_path)
    done = import_in_new_process(tmp_path, after="print('imported')")
    missing = "An error occurred: [Errno 2] No such file or directory: '{}'"
    page, script = missing.format(tmp_path / PAGE), missing.format(tmp_path / SCRIPT)
    assert done.stdout.splitlines() == [page, page, script, script, "imported"]
    assert [p.name for p in tmp_path.iterdir()] == [module.name]


def test_menu_anchor_needs_its_trailing_space(tmp_path):
    copy_frontend(tmp_path)
    copy_module(tmp_path)
    page = (tmp_path / PAGE).read_text().replace(MENU_ANCHOR, MENU_ANCHOR.rstrip())
    (tmp_path / PAGE).write_text(page)
    done = import_in_new_process(tmp_path)
    assert done.stdout.splitlines() == [
        f"Target line '{MENU_ANCHOR}' not found in file. Code not added."
    ]
    assert contents(tmp_path) == (
        after_anchor(page, INPUT_ANCHOR, 1, CODE2).encode(),
        installed(*originals())[1],
    )


@pytest.mark.parametrize("frozen", [False, True])
def test_a_second_start_changes_nothing(tmp_path, frozen):
    bundle = copy_frontend(tmp_path / "front")
    beside = bundle if not frozen else tmp_path / "module"
    copy_module(beside)
    frozen_folder = bundle if frozen else None
    import_in_new_process(beside, frozen_folder)
    first = contents(bundle)
    done = import_in_new_process(beside, frozen_folder)
    assert done.stdout == ""
    assert contents(bundle) == first == installed(*originals())


def test_a_partial_installation_is_completed(tmp_path):
    copy_frontend(tmp_path)
    copy_module(tmp_path)
    page, script = originals()
    (tmp_path / PAGE).write_text(after_anchor(page, INPUT_ANCHOR, 1, CODE2))
    import_in_new_process(tmp_path)
    assert contents(tmp_path) == installed(page, script)


# Hosts started together: each waits for the others to be ready, then all
# import at once.
READY_THEN_GO = "sys.stdout.write('ready'); sys.stdout.flush(); sys.stdin.read()\n"


def start_together(folder, count, before=""):
    code = import_code(folder, before=before + READY_THEN_GO)
    hosts = [
        subprocess.Popen(
            [sys.executable, "-c", code], cwd=folder, text=True,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        for _ in range(count)
    ]
    for host in hosts:
        assert host.stdout.read(5) == "ready"
    for host in hosts:
        host.stdin.close()
    return [(host.wait(), host.stdout.read(), host.stderr.read()) for host in hosts]


# The installer as it locks on Windows, emulated with POSIX byte range
# locks, which hold between processes as Windows' locks do: msvcrt.locking,
# and a lock file that cannot be removed while a process has it open (each
# opener holds a shared lock on its second byte, which removing must take).
AS_ON_WINDOWS = """
import errno, fcntl, os, sys, tempfile, types  # tempfile before os.name changes
def lock_range(fd, operation, nbytes, start):
    try:
        fcntl.lockf(fd, operation, nbytes, start)
    except BlockingIOError:
        raise PermissionError(errno.EACCES, "Permission denied") from None
msvcrt = types.ModuleType("msvcrt")
msvcrt.LK_UNLCK, msvcrt.LK_NBLCK = 0, 2
def locking(fd, mode, nbytes):
    operation = fcntl.LOCK_UN if mode == msvcrt.LK_UNLCK else fcntl.LOCK_EX | fcntl.LOCK_NB
    lock_range(fd, operation, nbytes, os.lseek(fd, 0, os.SEEK_CUR))
msvcrt.locking = locking
sys.modules["msvcrt"] = msvcrt
real_open, real_remove = os.open, os.remove
def open_(path, flags, *args):
    fd = real_open(path, flags, *args)
    if str(path).endswith(".lock"):
        fcntl.lockf(fd, fcntl.LOCK_SH, 1, 1)
    return fd
def remove(path):
    if str(path).endswith(".lock"):
        fd = real_open(path, os.O_RDWR)
        try:
            lock_range(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1)
            real_remove(path)
        finally:
            os.close(fd)
    else:
        real_remove(path)
os.open, os.remove = open_, remove
os.name = "nt"
"""


@pytest.mark.parametrize("count, before", [(2, ""), (20, ""), (20, AS_ON_WINDOWS)],
                         ids=["2", "20", "20, locking as on Windows"])
def test_hosts_started_together_install_once(tmp_path, count, before):
    if before and os.name == "nt":
        pytest.skip("the real thing")
    for trial in range(20):
        folder = copy_frontend(tmp_path / str(trial))
        module = copy_module(folder)
        assert start_together(folder, count, before) == [(0, "", "")] * count
        assert contents(folder) == installed(*originals()), f"trial {trial}"
        assert sorted(p.name for p in folder.iterdir()) == sorted([PAGE, SCRIPT, module.name])


@pytest.mark.parametrize("locking", ["", AS_ON_WINDOWS], ids=["", "locking as on Windows"])
def test_hosts_started_together_take_turns_where_no_file_can_be_made(tmp_path, locking):
    """Each edit is then written in place, in a page long enough that a start
    reading it half written would see it cut short."""
    if locking and os.name == "nt":
        pytest.skip("the real thing")
    for trial in range(5):
        folder = copy_frontend(tmp_path / str(trial))
        lengthen_page(folder, 20000)
        before = originals_in(folder)
        module = copy_module(folder)
        done = start_together(folder, 8, locking + use_temp(tmp_path / f"temp{trial}")
                              + refuse_new_files(folder))
        assert done == [(0, "", "")] * 8, f"trial {trial}"
        assert contents(folder) == installed(*before), f"trial {trial}"
        assert sorted(p.name for p in folder.iterdir()) == sorted([PAGE, SCRIPT, module.name])


# Another start that holds the lock, through an open file of its own, and
# lets go at the third wait, having removed the file first or not; the clock
# moves only when the installer waits.
HOLD_THE_LOCK = """
import os, time
lock = os.path.join({folder!r}, {lock!r})
held = os.open(lock, os.O_RDWR | os.O_CREAT)
try:
    import fcntl
    fcntl.flock(held, fcntl.LOCK_EX)
    unlock = lambda: fcntl.flock(held, fcntl.LOCK_UN)
except ImportError:
    import msvcrt
    msvcrt.locking(held, msvcrt.LK_LOCK, 1)
    unlock = lambda: (os.lseek(held, 0, os.SEEK_SET), msvcrt.locking(held, msvcrt.LK_UNLCK, 1))
waits = []
def sleep(seconds):
    waits.append(seconds)
    if len(waits) == 3:
        if {remove!r}:
            os.remove(lock)
        unlock()
        os.close(held)
time.sleep = sleep
"""


@pytest.mark.parametrize("remove", [True, False], ids=["removed first", "left"])
def test_a_held_lock_is_waited_for(tmp_path, remove):
    if remove and os.name == "nt":
        pytest.skip("Windows removes no open file")
    copy_frontend(tmp_path)
    module = copy_module(tmp_path)
    before = HOLD_THE_LOCK.format(folder=str(tmp_path), lock=LOCK, remove=remove)
    done = import_in_new_process(tmp_path, before=before, after="print(len(waits))")
    assert done.stdout.splitlines() == ["3"]
    assert contents(tmp_path) == installed(*originals())
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([PAGE, SCRIPT, module.name])


# Says, at each opening of the page, whether the lock is there, then acts.
WATCH_THE_LOCK = """
import builtins, os
real_open = builtins.open
def watching_open(file, *args, **kwargs):
    if str(file).endswith("index.html"):
        print("locked" if os.path.exists({lock!r}) else "unlocked")
        {act}
    return real_open(file, *args, **kwargs)
builtins.open = watching_open
"""


@pytest.mark.parametrize(
    "act, printed, interrupted",
    [
        ("pass", [], False),
        ("raise OSError('unreadable')", ["An error occurred: unreadable"] * 2, False),
        ("raise KeyboardInterrupt", [], True),
    ],
    ids=["installed", "reported", "interrupted"],
)
def test_the_lock_is_held_while_editing_and_gone_after(tmp_path, act, printed, interrupted):
    copy_frontend(tmp_path)
    copy_module(tmp_path)
    before = WATCH_THE_LOCK.format(lock=str(tmp_path / LOCK), act=act)
    done = subprocess.run(
        [sys.executable, "-c", import_code(tmp_path, before=before)],
        cwd=tmp_path, capture_output=True, text=True,
    )
    lines = done.stdout.splitlines()
    assert "locked" in lines and "unlocked" not in lines
    assert [line for line in lines if line != "locked"] == printed
    assert (done.returncode != 0, "KeyboardInterrupt" in done.stderr) == (interrupted,) * 2
    assert not (tmp_path / LOCK).exists()
