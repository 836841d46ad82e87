"""Builds a C++ bench program of bench/ with a tree's solver sources, as the
modules build them (-O3 -DNDEBUG), by the C++ compiler on PATH or $CXX; and
takes an earlier revision's sources out with `git archive`, to build the
same program against them."""

import io
import os
import pathlib
import shutil
import subprocess
import tarfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def compiler():
    found = os.environ.get("CXX") or next(
        (c for c in ("c++", "g++", "clang++") if shutil.which(c)), None)
    if found is None:
        raise SystemExit("no C++ compiler on PATH (set CXX)")
    return found


def build(cxx, program, tree, out):
    """Compiles bench/`program` (ours) with the solver of `tree` into `out`."""
    sources = sorted(str(p) for p in (tree / "solver").glob("*.cpp"))
    subprocess.run([cxx, "-std=c++20", "-O3", "-DNDEBUG", "-pthread",
                    f"-I{tree / 'solver'}", f"-I{tree / 'core'}", f"-I{tree / 'tests' / 'cpp'}",
                    str(ROOT / "bench" / program), *sources, "-o", str(out)],
                   check=True)


def old_tree(rev, into):
    """The solver's sources, and what the bench programs include, at `rev`."""
    archive = subprocess.run(["git", "-C", str(ROOT), "archive", rev, "solver", "core",
                              "tests/cpp"], capture_output=True, check=True).stdout
    tarfile.open(fileobj=io.BytesIO(archive)).extractall(into, filter="data")
    return into
