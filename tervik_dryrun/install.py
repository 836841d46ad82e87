"""Installs the strategy into a copy of the sample host front end and tells what it added."""

import difflib
import html.parser
import pathlib
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass

FRONTEND = pathlib.Path(__file__).resolve().parent / "frontend"
FILES = ("index.html", "scripts.js")

# The installer edits the front end when it is imported, once per process, and
# takes the folder from sys._MEIPASS as a frozen host would set it; a fresh
# interpreter keeps that setting out of this one.
IMPORT_INSTALLER = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Tervik"
CAUGHT = "An error occurred: "  # how the installer prints an exception it caught


class InstallError(Exception):
    pass


@dataclass
class FileChange:
    name: str
    added: int
    removed: int
    names: dict  # kind of name -> the names the added lines bring in

    def describe(self):
        removed = f", -{self.removed}" if self.removed else ""
        lines = [f"{self.name}: +{self.added} lines{removed}"]
        lines += [f"  {kind}: {', '.join(found)}" for kind, found in self.names.items() if found]
        return lines


@dataclass
class Installation:
    folder: pathlib.Path
    changes: list
    messages: list
    options: list  # the values of the installed option menu


def added_names(lines):
    """The ids, menu entries, functions and calls that the added lines bring in."""
    text = "".join(lines)
    return {
        "ids": re.findall(r'\bid="([^"]+)"', text),
        "menu entries": re.findall(r'<option value="([^"]+)"', text),
        "functions": [f"{name}()" for name in re.findall(r"\bfunction\s+(\w+)\s*\(", text)],
        "calls": [f"{name}()" for name in re.findall(r"^\s*(\w+)\(\);\s*$", text, re.M)],
    }


class _MenuOptions(html.parser.HTMLParser):
    def __init__(self, menu):
        super().__init__()
        self.menu = menu
        self.inside = False
        self.options = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "select":
            self.inside = attrs.get("id") == self.menu
        elif tag == "option" and self.inside and attrs.get("value"):
            self.options.append(attrs["value"])

    def handle_endtag(self, tag):
        if tag == "select":
            self.inside = False


def menu_options(page, menu):
    parser = _MenuOptions(menu)
    parser.feed(page)
    return parser.options


def install_strategy(folder):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    before = {}
    for name in FILES:
        shutil.copyfile(FRONTEND / name, folder / name)
        before[name] = (folder / name).read_text().splitlines(keepends=True)
    done = subprocess.run([sys.executable, "-c", IMPORT_INSTALLER, str(folder)],
                          capture_output=True, text=True)
    if done.returncode:
        lines = done.stderr.strip().splitlines() or [f"exit status {done.returncode}"]
        raise InstallError(f"importing Add_strategy_Tervik failed: {lines[-1]}")
    messages = done.stdout.splitlines()
    # The installer catches what its edits raise, a full disk included, and prints it.
    for line in messages:
        if line.startswith(CAUGHT):
            raise InstallError(f"installing Tervik failed: {line.removeprefix(CAUGHT)}")
    changes = []
    diff_text = []
    for name in FILES:
        after = (folder / name).read_text().splitlines(keepends=True)
        diff = list(difflib.unified_diff(before[name], after, f"a/{name}", f"b/{name}"))
        diff_text += diff
        body = [line for line in diff if not line.startswith(("+++", "---"))]
        added = [line[1:] for line in body if line.startswith("+")]
        removed = [line for line in body if line.startswith("-")]
        changes.append(FileChange(name, len(added), len(removed), added_names(added)))
    (folder / "install.diff").write_text("".join(diff_text))
    options = menu_options((folder / "index.html").read_text(), "option_menu_tervik")
    return Installation(folder, changes, messages, options)
