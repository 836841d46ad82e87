"""Artefacts built in a temporary folder beside their destination and moved into place whole.

A run that fails or is interrupted leaves nothing behind: not its temporary
folder, and not the folders made to hold it. A run that is killed cannot clean
up, so every temporary folder names its owner, and a later run removes those
whose owner has died.
"""

import contextlib
import os
import pathlib
import re
import shutil
import socket
import tempfile

from .options import SettingsError

RUN = "run-{:03d}"
RUN_NAME = re.compile(r"run-(\d{3,})")


def make_folders(folder):
    """Makes `folder` and any missing folders above it; returns those it made, top first."""
    missing = []
    for above in (folder, *folder.parents):
        if above.exists():
            break
        missing.append(above)
    made = []
    try:
        for above in reversed(missing):
            above.mkdir()
            made.append(above)
    except BaseException:
        remove_empty(made)
        raise
    return made


def owner_prefix(kind):
    """The start of the name of a temporary folder of `kind` that this process owns."""
    return f"{kind}{os.getpid()}-{socket.gethostname()}-"


def running(pid):
    if os.name != "posix":
        return True  # os.kill would end the process there: no folder is judged dead
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass  # another user's process
    return True


def remove_leftovers(parent, kind):
    """Removes the temporary folders of `kind` in `parent` that a process of this machine
    left when it died; those of live processes, and of other machines, stay."""
    host = socket.gethostname()
    with contextlib.suppress(OSError), os.scandir(parent) as entries:
        for entry in entries:
            if not entry.name.startswith(kind):
                continue
            pid, _, rest = entry.name.removeprefix(kind).partition("-")
            # The folder's name is the owner's prefix and mkdtemp's letters, which hold no "-".
            if pid.isdigit() and rest.rpartition("-")[0] == host and int(pid) != os.getpid() \
                    and entry.is_dir(follow_symlinks=False) and not running(int(pid)):
                shutil.rmtree(entry.path, ignore_errors=True)


def owned_folder(kind, parent=None):
    """A new temporary folder of `kind` in `parent` (by default the temporary directory),
    named for this process, made after removing those that dead processes left."""
    parent = tempfile.gettempdir() if parent is None else parent
    remove_leftovers(parent, kind)
    return pathlib.Path(tempfile.mkdtemp(prefix=owner_prefix(kind), dir=parent))


@contextlib.contextmanager
def owned_temporary_folder(kind):
    """`owned_folder(kind)`, removed with its content on the way out."""
    folder = owned_folder(kind)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def current_umask():
    umask = os.umask(0o077)
    os.umask(umask)
    return umask


def remove_empty(folders):
    for folder in reversed(folders):
        with contextlib.suppress(OSError):
            folder.rmdir()


@contextlib.contextmanager
def staging(parent, option):
    """A new temporary folder in `parent`, removed on the way out with whatever is left in it.

    A place where no folder can be made is a bad setting of `option`, found
    before any work is done.
    """
    parent = pathlib.Path(parent)
    try:
        made = make_folders(parent)
        try:
            folder = owned_folder(".partial-", parent)
            # mkdtemp keeps the folder to its owner; the run folder it becomes
            # is opened as any folder the user makes.
            folder.chmod(0o777 & ~current_umask())
        except BaseException:
            remove_empty(made)
            raise
    except OSError as error:
        raise SettingsError(f"{option} {parent}: cannot write there: "
                            f"{error.strerror or error}") from None
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        remove_empty(made)


def keep_run(folder, parent):
    """Moves a finished run's folder to the next free run-NNN in `parent`; returns where."""
    taken = [int(m.group(1)) for entry in os.listdir(parent)
             if (m := RUN_NAME.fullmatch(entry))]
    number = max(taken, default=0) + 1
    while True:
        target = pathlib.Path(parent, RUN.format(number))
        # A run folder is never empty, so renaming onto one that another run
        # has just taken fails, here as on Windows.
        if not target.exists():
            try:
                folder.rename(target)
                return target
            except OSError:
                if not target.exists():
                    raise
        number += 1

