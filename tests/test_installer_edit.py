"""The installer's insertion and removal functions on small files."""

import builtins
import errno
import inspect
import os
import pathlib
import stat
import tempfile

import pytest

from installer_support import load_in_process

inst = load_in_process()

NL = os.linesep.encode()
CODE = "[+]"


def written(text: str) -> bytes:
    """The bytes a text-mode rewrite gives for text."""
    return text.encode().replace(b"\n", NL)


@pytest.fixture(autouse=True)
def own_temporary_directory(tmp_path_factory, monkeypatch):
    """Where an edit in place keeps its lock and its copy of the original."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path_factory.mktemp("temp")))


@pytest.fixture
def edit(tmp_path, capsys):
    """Writes content, runs the function on it; returns the bytes then in
    the file (None when there is none) and the printed lines."""

    def run(function, content, *args, **kwargs):
        path = tmp_path / "f.txt"
        if content is not None:
            path.write_bytes(content)
        result = function(str(path), *args, **kwargs)
        assert result is None
        after = path.read_bytes() if path.exists() else None
        return after, capsys.readouterr().out.splitlines()

    run.path = tmp_path / "f.txt"
    return run


@pytest.mark.parametrize(
    "function, content, anchor, expected",
    [
        # first match only; the anchor's line feed gives way to the text
        ("add_code_after_line", b"a\nT1\nT2\n", "T", "a\nT1[+]T2\n"),
        ("add_code_after_line", b"a\nb\n", "", "a[+]b\n"),
        ("add_code_after_line", b"a\nxT", "T", "a\nxT[+]"),
        ("add_code_after_line", b"T\nx T \n", "T ", "T\nx T [+]"),
        ("add_code_after_line", b"a\r\nT\r\nb\rc\r\n", "T", "a\nT[+]b\nc\n"),
        ("add_code_after_two_lines", b"T\n2\n3\n4\n5\n", "T", "T\n2\n[+]2\n3\n4\n5\n"),
        ("add_code_after_two_lines", b"a\nT\n", "T", "a\nT\n[+]"),
        ("add_code_after_two_lines", b"T\nlast", "T", "T\nlast[+]last"),
        ("add_code_after_three_lines", b"T\n2\n3\n4\n5\n", "T", "T\n2\n3\n4\n[+]2\n3\n4\n5\n"),
        ("add_code_after_three_lines", b"T\n2\n3\n4", "T", "T\n2\n3\n4[+]2\n3\n4"),
        ("add_code_after_three_lines", b"T\n2\n3\n", "T", "T\n[+]2\n3\n"),
        ("add_code_after_three_lines", b"a\nT", "T", "a\nT[+]"),
    ],
)
def test_insertion(edit, function, content, anchor, expected):
    after, printed = edit(getattr(inst, function), content, CODE, anchor)
    assert (after, printed) == (written(expected), [])


def test_two_calls_insert_twice(edit):
    edit(inst.add_code_after_line, b"T\nz\n", "\nX\n", "T")
    after, _ = edit(inst.add_code_after_line, None, "\nX\n", "T")
    assert after == written("T\nX\nX\nz\n")


@pytest.mark.parametrize("function", ["add_code_after_line", "add_code_after_three_lines"])
@pytest.mark.parametrize("content", [b"", b"a\r\nb\r\n", b"a\nb"])
def test_no_anchor_leaves_the_file_alone(edit, function, content):
    after, printed = edit(getattr(inst, function), content, CODE, "zz")
    assert after == content
    assert printed == ["Target line 'zz' not found in file. Code not added."]


def interpreter_error(action) -> str:
    with pytest.raises(Exception) as caught:
        action()
    return str(caught.value)


@pytest.mark.parametrize(
    "content, code, anchor, what_python_says",
    [
        (None, CODE, "a", lambda p: open(p).readlines()),
        (b"\xff\xfe\n", CODE, "a", lambda p: open(p).readlines()),
        (b"a\n", CODE, 5, lambda p: 5 in "a\n"),
        (b"a\n", 5, "a", lambda p: open(os.devnull, "w").write(5)),
    ],
    ids=["missing file", "undecodable", "anchor not text", "text not text"],
)
def test_errors_are_printed(edit, content, code, anchor, what_python_says):
    if content is not None:
        edit.path.write_bytes(content)
    expected = interpreter_error(lambda: what_python_says(str(edit.path)))
    after, printed = edit(inst.add_code_after_two_lines, content, code, anchor)
    assert after == content
    assert printed == [f"An error occurred: {expected}"]


class Path:
    def __init__(self, error):
        self.error = error

    def __fspath__(self):
        raise self.error


def test_only_exceptions_are_caught(capsys):
    inst.add_code_after_line(Path(ValueError("bad path")), CODE, "a")
    assert capsys.readouterr().out == "An error occurred: bad path\n"
    with pytest.raises(KeyboardInterrupt):
        inst.add_code_after_line(Path(KeyboardInterrupt()), CODE, "a")


@pytest.mark.parametrize(
    "function, markers, content, expected",
    [
        ("html", ["x"], b"a\n<div x>\n<div>\n</div>\n</div>\nb\n", "a\nb\n"),
        ("html", ["x"], b"<div x></div>\n<option x>\nb\n", "b\n"),
        ("html", ["x"], b"<div x>\n<divider>\n</div>\n</div>\nb\n", "b\n"),
        ("html", ["x"], b"<div x>\n<div>\n</div></div></div>\nkeep\n", "keep\n"),
        ("js", ["x"], b"f x {\n  if {\n  }\n}\nafter\n", "after\n"),
        ("js", ["x"], b"x();\nb\n", "b\n"),
        ("js", ["x"], b'x {\n  s = "}";\nkeep\n', "keep\n"),
        ("js", ["x"], b"x {\n  {\n  x\n  }\nkeep\n}\n", "  }\nkeep\n}\n"),
        ("js", ["f", "g"], b"f {\n}\nkeep\ng {\n}\nlast", "keep\nlast"),
        ("js", ["zz", ""], b"a\nb\n", ""),
        ("js", "xy", b"ax\nb\nyc\n", "b\n"),
        ("js", [], b"a\r\nb\rc", "a\nb\nc"),
        ("html", 5, b"", ""),
        ("html", ["x"], b"a\nx <div>\n", "a\n"),
    ],
)
def test_removal(edit, capsys, function, markers, content, expected):
    remove = getattr(inst, f"delete_blocks_from_{function}_file")
    after, printed = edit(remove, content, markers)
    assert (after, printed) == (written(expected), [])


def test_markers_are_iterated_anew_for_every_line(edit):
    class Markers:
        def __iter__(self):
            return iter(["x"])

    after, _ = edit(inst.delete_blocks_from_js_file, b"a\nx\nb\nx\n", Markers())
    assert after == written("a\nb\n")


@pytest.mark.parametrize(
    "content, markers, error",
    [
        (None, ["x"], FileNotFoundError),
        (b"\xff\n", ["x"], UnicodeDecodeError),
        (b"a\n", 5, TypeError),
        (b"a\n", ["b", 5], TypeError),
    ],
)
def test_removal_raises(edit, capsys, content, markers, error):
    with pytest.raises(error):
        edit(inst.delete_blocks_from_html_file, content, markers)
    assert edit.path.exists() == (content is not None)
    if content is not None:
        assert edit.path.read_bytes() == content
    assert capsys.readouterr().out == ""


FUNCTIONS = {
    "add_code_after_line": "(file_path, code_to_add, target_line)",
    "add_code_after_two_lines": "(file_path, code_to_add, target_line)",
    "add_code_after_three_lines": "(file_path, code_to_add, target_line)",
    "delete_blocks_from_html_file": "(file_path, start_markers)",
    "delete_blocks_from_js_file": "(file_path, start_markers)",
}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_signature_and_bad_calls(edit, capsys, name):
    function = getattr(inst, name)
    assert str(inspect.signature(function)) == FUNCTIONS[name]
    edit.path.write_bytes(b"T\n")
    arity = len(inspect.signature(function).parameters)
    for args, kwargs, message in [
        ((), {}, f"{name}() missing {arity} required positional arguments"),
        (("a",) * (arity + 1), {}, f"{name}() takes {arity} positional arguments but"),
        (("a",) * arity, {"other": 1}, f"{name}() got an unexpected keyword argument 'other'"),
    ]:
        with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
            function(*args, **kwargs)
    assert edit.path.read_bytes() == b"T\n"
    assert capsys.readouterr().out == ""


def test_keywords_bind_by_name(edit):
    after, _ = edit(
        lambda p: inst.add_code_after_line(target_line="T", code_to_add=CODE, file_path=p), b"T\n"
    )
    assert after == written("T[+]")


def test_removal_documentation():
    assert inst.delete_blocks_from_html_file.__doc__ == (
        "\n    Removes all blocks of code in an HTML file starting with any marker in"
        " start_markers\n"
        "    until the corresponding closing tag.\n"
        "    \n"
        "    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block"
        " to remove.\n    "
    )
    assert inst.delete_blocks_from_js_file.__doc__ == (
        "\n    Removes all blocks of code in a file starting with any marker in start_markers"
        " until the next closing brace.\n"
        "    \n"
        "    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block"
        " to remove.\n    "
    )


# The rewrite goes through a file beside the target that then replaces it.


def folder_listing(path):
    return sorted(os.listdir(path.parent))


def test_failed_encoding_keeps_the_original(edit):
    before = b"a\r\nT\r\nb\n"
    after, printed = edit(inst.add_code_after_line, before, "\udcff", "T")
    assert after == before
    assert printed == [
        "An error occurred: 'utf-8' codec can't encode character '\\udcff' in position 0:"
        " surrogates not allowed"
    ]
    assert folder_listing(edit.path) == ["f.txt"]


def fail_writes(monkeypatch):
    """open(..., "w") gives files that fail half way through writelines."""
    real_open = builtins.open

    class Failing:
        def __init__(self, file):
            self.file = file

        def writelines(self, lines):
            self.file.write(lines[0])
            self.file.flush()
            raise OSError(errno.ENOSPC, "No space left on device")

        def __getattr__(self, name):
            return getattr(self.file, name)

    def failing_open(file, mode="r", *args, **kwargs):
        opened = real_open(file, mode, *args, **kwargs)
        return Failing(opened) if mode == "w" else opened

    monkeypatch.setattr(builtins, "open", failing_open)


@pytest.fixture
def full_disk(monkeypatch):
    fail_writes(monkeypatch)


def test_failed_write_keeps_the_original(edit, full_disk):
    before = b"T\nrest\n"
    after, printed = edit(inst.add_code_after_line, before, CODE, "T")
    assert (after, printed) == (before, ["An error occurred: [Errno 28] No space left on device"])
    with pytest.raises(OSError, match="No space left"):
        edit(inst.delete_blocks_from_js_file, None, ["rest"])
    assert edit.path.read_bytes() == before
    assert folder_listing(edit.path) == ["f.txt"]


@pytest.mark.skipif(os.name == "nt", reason="POSIX permission bits")
def test_permission_bits_are_kept(edit):
    edit.path.write_bytes(b"T\n")
    os.chmod(edit.path, 0o640)
    after, _ = edit(inst.add_code_after_line, None, CODE, "T")
    assert after == written("T[+]")
    assert stat.S_IMODE(os.stat(edit.path).st_mode) == 0o640


def test_a_link_is_rewritten_at_its_file(tmp_path, capsys):
    target = tmp_path / "real" / "page.html"
    target.parent.mkdir()
    target.write_bytes(b"T\n")
    link = tmp_path / "link.html"
    try:
        link.symlink_to(target)
    except OSError:
        pytest.skip("this system makes no symbolic links")
    inst.add_code_after_line(str(link), CODE, "T")
    assert link.is_symlink()
    assert target.read_bytes() == written("T[+]")
    assert sorted(os.listdir(target.parent)) == ["page.html"]


def refuse_files_beside(monkeypatch, error):
    """No file can be made beside the one edited: making one raises error."""
    real_open = os.open

    def refusing_open(path, flags, *args, **kwargs):
        if flags & os.O_CREAT and str(path).endswith(".Add_strategy_Tervik.tmp"):
            raise error
        return real_open(path, flags, *args, **kwargs)

    monkeypatch.setattr(os, "open", refusing_open)


def test_a_folder_that_takes_no_file_is_rewritten_in_place(edit, monkeypatch):
    refuse_files_beside(monkeypatch, PermissionError(errno.EACCES, "Permission denied"))
    edit.path.write_bytes(b"x {\n}\nkeep\n")
    same_file = os.stat(edit.path)
    after, _ = edit(inst.delete_blocks_from_js_file, None, ["x"])
    assert after == written("keep\n")
    assert os.path.samestat(same_file, os.stat(edit.path))


@pytest.mark.skipif(not hasattr(os, "getuid"), reason="a temporary directory per user")
@pytest.mark.parametrize("make", [
    lambda folder, elsewhere: folder.symlink_to(elsewhere, target_is_directory=True),
    lambda folder, elsewhere: (folder.mkdir(), folder.chmod(0o777)),
    lambda folder, elsewhere: folder.write_bytes(b""),
], ids=["a link", "open to others", "a file"])
def test_edits_in_place_keep_nothing_in_a_folder_not_the_users_own(
    edit, monkeypatch, tmp_path_factory, make
):
    """The copies kept there are written back into the user's files."""
    refuse_files_beside(monkeypatch, PermissionError(errno.EACCES, "Permission denied"))
    folder = pathlib.Path(tempfile.gettempdir()) / f"Add_strategy_Tervik-{os.getuid()}"
    elsewhere = tmp_path_factory.mktemp("elsewhere")
    make(folder, elsewhere)
    after, printed = edit(inst.add_code_after_line, b"T\nz\n", CODE, "T")
    assert after == b"T\nz\n"
    assert printed == [f"An error occurred: [Errno 13] Not a folder of this user's own: '{folder}'"]
    assert os.listdir(elsewhere) == []


NO_INODES = OSError(errno.ENOSPC, "No space left on device", "tmpx")
NO_PERMISSION = PermissionError(errno.EACCES, "Permission denied", "tmpx")
WRITE_FAILED = "[Errno 28] No space left on device"
READ_ONLY = "[Errno 13] Permission denied: '{}'"


def refuse_writing(monkeypatch):
    """The file opens for reading only, as for a user without write access
    (which root ignores)."""
    real_open = builtins.open

    def read_only_open(file, mode="r", *args, **kwargs):
        if "w" in mode or "a" in mode:
            raise PermissionError(errno.EACCES, "Permission denied", file)
        return real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(builtins, "open", read_only_open)


@pytest.mark.parametrize(
    "folder_error, file_fault, error",
    [
        # a folder that takes no file for lack of permission: in place, and
        # the original bytes back when that write fails
        (NO_PERMISSION, None, None),
        (NO_PERMISSION, fail_writes, WRITE_FAILED),
        (NO_PERMISSION, refuse_writing, READ_ONLY),
        # any other reason: never in place
        (NO_INODES, None, str(NO_INODES)),
        (NO_INODES, fail_writes, str(NO_INODES)),
    ],
    ids=["in place", "in place fails", "read-only file", "no inodes", "no inodes, write fails"],
)
def test_no_file_beside_the_original(edit, monkeypatch, folder_error, file_fault, error):
    refuse_files_beside(monkeypatch, folder_error)
    if file_fault is not None:
        file_fault(monkeypatch)
    before = b"x {\r\n}\r\nT\r\nkeep\r\n"
    edit.path.write_bytes(before)
    same_file = os.stat(edit.path)

    after, printed = edit(inst.add_code_after_line, None, CODE, "T")
    if error is None:
        assert (after, printed) == (written("x {\n}\nT[+]keep\n"), [])
    else:
        error = error.format(edit.path)
        assert (after, printed) == (before, [f"An error occurred: {error}"])
        edit.path.write_bytes(before)
        with pytest.raises(OSError) as raised:
            edit(inst.delete_blocks_from_js_file, None, ["x"])
        assert str(raised.value) == error
        assert edit.path.read_bytes() == before
    assert os.path.samestat(same_file, os.stat(edit.path))
    assert folder_listing(edit.path) == ["f.txt"]


@pytest.mark.parametrize(
    "function, args, other_writer, expected, printed",
    [
        # the edit is made again on what the file holds just before the replace
        ("add_code_after_line", (CODE, "T"), b"new\nT\nz\n", "new\nT[+]z\n", []),
        ("add_code_after_line", (CODE, "T"), b"gone\n", "gone\n",
         ["Target line 'T' not found in file. Code not added."]),
        ("delete_blocks_from_js_file", (["x"],), b"a\nx;\nT\nz\n", "a\nT\nz\n", []),
    ],
    ids=["insertion", "anchor gone", "removal"],
)
def test_a_change_before_the_replace_is_not_lost(
    edit, monkeypatch, function, args, other_writer, expected, printed
):
    """Another writer changes the file once the edit has been made from what
    was read, as the new text is being written."""
    real_open = builtins.open
    changes = [other_writer]

    def open_(file, mode="r", *rest, **kwargs):
        if mode == "w" and changes:
            with real_open(edit.path, "wb") as other:
                other.write(changes.pop())
        return real_open(file, mode, *rest, **kwargs)

    monkeypatch.setattr(inst, "open", open_, raising=False)
    after, out = edit(getattr(inst, function), b"x {\n}\nT\nz\n", *args)
    if printed:
        assert (after, out) == (other_writer, printed)
    else:
        assert (after, out) == (written(expected), [])
    assert folder_listing(edit.path) == ["f.txt"]


def test_the_rewrite_needs_no_os_global(edit, monkeypatch):
    monkeypatch.setattr(inst, "os", None)
    after, printed = edit(inst.add_code_after_three_lines, b"T\n2\n3\n4\n", CODE, "T")
    assert (after, printed) == (written("T\n2\n3\n4\n[+]2\n3\n4\n"), [])
    after, printed = edit(inst.delete_blocks_from_html_file, None, ["[+]"])
    assert (after, printed) == (written("T\n2\n3\n4\n3\n4\n"), [])
    assert folder_listing(edit.path) == ["f.txt"]
