"""The examples of README.md and of every page under docs/ run as written, from
the clone's root with the project installed (what ./run.sh or ./test.sh set up):

- every ```python block, in a fresh interpreter;
- every ```console block: each line that starts with `$ ` is a command, run by
  bash, and the lines after it, up to the next command, are its output, stdout
  and stderr together, exactly;
- every ```sh block on the line after `<!-- tested -->`, by bash, which must
  succeed.

The README's layout table, too, names what the tree holds at its top, and every
relative link of a page leads to a file."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
MARK = "<!-- tested -->"
FENCE = re.compile(r"^( *)```(\S*)\s*$")


def blocks(page):
    """(line number, language, text, marked) of each fenced block of a page; a
    block indented in a list loses its fence's indent."""
    lines = page.read_text(encoding="utf-8").splitlines()
    found, start, language, before = [], None, None, ""
    for number, line in enumerate(lines, 1):
        fence = FENCE.match(line)
        if start is None and fence:
            start, indent, language = number, len(fence.group(1)), fence.group(2)
            marked = before.strip() == MARK
        elif start is not None and line.strip() == "```":
            text = "".join(f"{line[indent:]}\n" for line in lines[start:number - 1])
            found.append((start, language, text, marked))
            start = None
        if line.strip():
            before = line
    assert start is None, f"{page.name}:{start}: the block is never closed"
    return found


def examples():
    for page in PAGES:
        for number, language, text, marked in blocks(page):
            if language == "python" or language == "console" or (language == "sh" and marked):
                name = f"{page.relative_to(ROOT)}:{number}"
                yield pytest.param(language, text, id=name)


def environment():
    return {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}


def run(argv):
    return subprocess.run(argv, cwd=ROOT, env=environment(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=600)


def transcript(text):
    """The commands of a console block, each with the output it shows."""
    commands = []
    for line in text.splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            assert commands, f"output before any command: {line!r}"
            commands[-1][1].append(line)
    return [(command, "".join(f"{line}\n" for line in output)) for command, output in commands]


@pytest.mark.parametrize("language, text", list(examples()))
def test_the_example_runs_as_written(language, text):
    if language != "python" and not (ROOT / ".venv" / "bin" / "tervik-dryrun").exists():
        pytest.skip("the shell examples call .venv/bin, which ./run.sh and ./test.sh set up")
    if language == "python":
        done = run([sys.executable, "-c", text])
        assert done.returncode == 0, done.stdout
    elif language == "sh":
        done = run(["bash", "-euo", "pipefail", "-c", text])
        assert done.returncode == 0, done.stdout
    else:
        for command, output in transcript(text):
            done = run(["bash", "-o", "pipefail", "-c", command])
            assert (command, done.stdout) == (command, output)


def test_the_layout_table_names_every_top_level_entry_and_nothing_else():
    listed = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True)
    if listed.returncode != 0:
        pytest.skip("not a git checkout")
    tree = {path.split("/")[0] for path in listed.stdout.splitlines()} - {".gitignore", "README.md"}
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    table = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    named = {name.rstrip("/") for row in table.splitlines() if row.startswith("| `")
             for name in re.findall(r"`([^`]+)`", row.split("|")[1])}
    assert {name.split("/")[0] for name in named} == tree
    assert [name for name in named if not (ROOT / name).exists()] == []


@pytest.mark.parametrize("page", PAGES, ids=lambda page: str(page.relative_to(ROOT)))
def test_every_relative_link_of_a_page_leads_to_a_file(page):
    targets = re.findall(r"\]\(([^)#:]+)\)", page.read_text(encoding="utf-8"))
    assert [t for t in targets if not (page.parent / t).exists()] == []
