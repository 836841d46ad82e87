"""Run folders built in a temporary folder beside their place and moved in whole."""

import pytest

from tervik_dryrun.options import SettingsError
from tervik_dryrun.staging import keep_run, staging


def test_a_failed_run_leaves_neither_its_folder_nor_the_folders_made_for_it(tmp_path):
    (tmp_path / "kept").mkdir()
    with pytest.raises(OSError, match="disk full"):
        with staging(tmp_path / "kept" / "new" / "out", "--output") as folder:
            (folder / "frontend").mkdir()
            (folder / "frontend" / "index.html").write_text("half")
            raise OSError("disk full")
    assert [p.name for p in tmp_path.rglob("*")] == ["kept"]


def test_a_kept_run_takes_the_next_number_and_its_folders_stay(tmp_path):
    out = tmp_path / "out"
    for name in ("run-001", "run-007", "run-1000", "run-x", "notes"):
        (out / name).mkdir(parents=True)
    with staging(out, "--output") as folder:
        (folder / "runs.csv").write_text("row")
        kept = keep_run(folder, out)
    assert kept == out / "run-1001" and (kept / "runs.csv").read_text() == "row"
    assert sorted(p.name for p in out.iterdir()) == [
        "notes", "run-001", "run-007", "run-1000", "run-1001", "run-x"]


def test_a_place_where_no_folder_can_be_made_is_a_bad_setting(tmp_path):
    (tmp_path / "file").write_text("")
    with pytest.raises(SettingsError, match=r"^--chart .*file/charts: cannot write there"):
        with staging(tmp_path / "file" / "charts", "--chart"):
            pytest.fail("entered")
    assert [p.name for p in tmp_path.iterdir()] == ["file"]
