"""Trials of the installed Add_strategy_Tervik under real concurrency, real
kills at whatever moment they land, and exits during an install; prints how
many trials left the front end other than whole and installed as expected.

    python bench/installer_trials.py together [TRIALS]
        8 hosts at once, a folder refusing new files, a 2 MB page
    python bench/installer_trials.py kill [TRIALS]
        SIGKILL/SIGTERM during the write of a 100 MB page
    python bench/installer_trials.py exit [TRIALS]
        interpreter exit, the import on a daemon thread
"""

import hashlib
import os
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import time

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"
sys.path.insert(0, str(TESTS))

from installer_support import (  # noqa: E402
    FRONTEND, PAGE, copy_frontend, copy_module, import_code, lengthen_page, refuse_new_files,
    use_temp,
)
from test_installer_import import READY_THEN_GO, contents, installed, originals_in  # noqa: E402
from test_installer_recovery import IMPORT_ON_A_DAEMON_THREAD  # noqa: E402


def together(root, trials):
    bad = 0
    for trial in range(trials):
        folder = copy_frontend(root / f"t{trial}")
        lengthen_page(folder, 20000)
        before = originals_in(folder)
        copy_module(folder)
        code = import_code(folder, before=use_temp(root / f"temp{trial}")
                           + refuse_new_files(folder) + READY_THEN_GO)
        hosts = [subprocess.Popen([sys.executable, "-c", code], cwd=folder, text=True,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) for _ in range(8)]
        for host in hosts:
            host.stdout.read(5)
        for host in hosts:
            host.stdin.close()
        outputs = [(host.wait(), host.stdout.read(), host.stderr.read()) for host in hosts]
        if outputs != [(0, "", "")] * 8 or contents(folder) != installed(*before):
            bad += 1
    print(f"together: {bad} of {trials} trials not installed exactly once, or printed")


def digest(files):
    return hashlib.sha256(b"\0".join(files)).hexdigest()


def kill(root, trials):
    bad = {True: 0, False: 0}
    for trial in range(trials):
        refusing = trial % 2 == 1
        sig = (signal.SIGKILL, signal.SIGTERM)[trial // 2 % 2]
        folder = copy_frontend(root / f"k{trial}")
        lengthen_page(folder, 2_500_000)  # about 100 MB
        if trial % 4 == 0:  # the same page for every trial
            whole = digest(installed(*originals_in(folder)))
        copy_module(folder)
        setup = use_temp(root / f"temp{trial}") + (refuse_new_files(folder) if refusing else "")
        page_time = os.stat(folder / PAGE).st_mtime_ns
        host = subprocess.Popen([sys.executable, "-c", import_code(folder, before=setup)],
                                cwd=folder)
        # Kill once the page is being written (in place) or at a random
        # moment of the write to the file beside it.
        deadline = time.monotonic() + random.uniform(0.2, 1.5)
        while host.poll() is None and time.monotonic() < deadline:
            if refusing and os.stat(folder / PAGE).st_mtime_ns != page_time:
                time.sleep(random.uniform(0, 0.3))
                break
            time.sleep(0.005)
        host.send_signal(sig)
        host.wait()
        subprocess.run([sys.executable, "-c", import_code(folder, before=setup)], cwd=folder,
                       check=True, capture_output=True)
        if digest(contents(folder)) != whole:
            bad[refusing] += 1
    print(f"kill: whole and installed exactly once afterwards in all but {bad[False]} "
          f"(folder takes files) and {bad[True]} (folder refuses them) of {trials} trials")


def exit_(root, trials):
    folder = copy_frontend(root / "e")
    copy_module(folder)
    code = f"import sys\nsys.path.insert(0, {str(folder)!r})\n" + IMPORT_ON_A_DAEMON_THREAD
    codes = [subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True)
             .returncode for _ in range(trials)]
    subprocess.run([sys.executable, "-c", import_code(folder)], cwd=folder, check=True)
    once = contents(folder) == installed(*originals_in(FRONTEND))
    print(f"exit: status 0 in {codes.count(0)} of {trials} runs; statuses {sorted(set(codes))}; "
          f"installed exactly once by the start after them: {once}")


if __name__ == "__main__":
    what, trials = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else None
    with tempfile.TemporaryDirectory() as root:
        {"together": lambda: together(pathlib.Path(root), trials or 100),
         "kill": lambda: kill(pathlib.Path(root), trials or 12),
         "exit": lambda: exit_(pathlib.Path(root), trials or 50)}[what]()
