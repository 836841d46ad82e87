"""Reading the host's saved form file and picking the chosen option out of it."""

import builtins
import json
import locale

import pytest

import Tervik


@pytest.fixture
def opened(monkeypatch):
    """Every file read_data_from_file opens, through the module's own `open`."""
    files = []

    def spy(*args, **kwargs):
        files.append(builtins.open(*args, **kwargs))
        return files[-1]

    monkeypatch.setattr(Tervik, "open", spy, raising=False)
    return files


@pytest.mark.parametrize("content, expected", [
    (b"null", None),
    (b"{}", {}),
    (b'{"casino": "Nova", "option_menu_tervik": "Tervik on Odd"}',
     {"casino": "Nova", "option_menu_tervik": "Tervik on Odd"}),
    (b"[1, 2.5, true]", [1, 2.5, True]),
    (b'"Tervik on Red"', "Tervik on Red"),
])
def test_a_form_file_loads_as_json_and_is_closed(tmp_path, opened, content, expected):
    path = tmp_path / "form_data.txt"
    path.write_bytes(content)
    assert Tervik.read_data_from_file(str(path)) == expected
    assert [f.mode for f in opened] == ["r"] and opened[0].closed


def test_an_empty_file_is_known_by_its_size_and_never_opened(tmp_path, opened):
    path = tmp_path / "form_data.txt"
    path.write_bytes(b"")
    assert Tervik.read_data_from_file(path) is None
    assert opened == []


@pytest.mark.parametrize("content, error", [
    (b"\n", json.JSONDecodeError),
    (b'{"option_menu_tervik": "Tervik on', json.JSONDecodeError),
    (b'{"option_menu_tervik": "\xff"}', UnicodeDecodeError),
])
def test_a_bad_file_raises_the_interpreters_error_with_the_file_closed(
        tmp_path, opened, content, error):
    if error is UnicodeDecodeError and locale.getencoding().lower() not in ("utf-8", "utf8"):
        pytest.skip("the byte decodes in this locale's encoding")
    path = tmp_path / "form_data.txt"
    path.write_bytes(content)
    with pytest.raises(error):
        Tervik.read_data_from_file(str(path))
    assert len(opened) == 1 and opened[0].closed


def test_a_missing_file_is_an_error_not_an_empty_form(tmp_path):
    with pytest.raises(FileNotFoundError):
        Tervik.read_data_from_file(str(tmp_path / "form_data.txt"))


@pytest.mark.parametrize("data, expected", [
    ({}, None),
    ({"option_menu_tervik": ""}, ""),
    ({"strategy": "Tervik", "option_menu_tervik": "Tervik on Odd"}, "Tervik on Odd"),
    ({"option_menu_tervik": 7}, 7),
])
def test_process_data_returns_the_option_member(data, expected):
    assert Tervik.process_data(data) == expected


@pytest.mark.parametrize("data", [None, [], "Tervik on Red", 3])
def test_process_data_needs_a_mapping(data):
    with pytest.raises(AttributeError, match="has no attribute 'get'"):
        Tervik.process_data(data)
