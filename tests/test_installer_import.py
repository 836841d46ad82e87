"""Importing the installer, each time in a fresh interpreter, against a
copy of the stand-in front end."""

import json

import pytest

from installer_support import (
    FRONTEND,
    PAGE,
    SCRIPT,
    copy_frontend,
    copy_module,
    import_in_new_process,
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


def originals():
    return (FRONTEND / PAGE).read_text(), (FRONTEND / SCRIPT).read_text()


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
