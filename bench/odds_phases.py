"""Where the plain chain's solve by the complete factors spends its time, phase
by phase (the states, the incomplete factors the iterative solve would build,
the count of the factors, the factors, the first solve and the refinement;
where the complete factors do not fit, the phases before them); the choice of
the factors, the count and the factors in turn against the count aside while
they are built; what the factors hold in the balance order the solve uses
and in another; and what the first touch of as much fresh memory as the
factors' entries costs on one thread and on four. The program is
bench/odds_phases.cpp, compiled here with the solver's sources as the modules
build them (-O3 -DNDEBUG, by the C++ compiler on PATH or $CXX). The default
settings are the scaling benchmark's 120k and 265k states.

    .venv/bin/python bench/odds_phases.py [--cents 5000 10000] [--repeats 3] [--mib 1024]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cents", type=int, nargs="+", default=[5000, 10000])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--mib", type=int, default=1024)
    a = parser.parse_args()
    compiler = os.environ.get("CXX") or next(
        (c for c in ("c++", "g++", "clang++") if shutil.which(c)), None)
    if compiler is None:
        raise SystemExit("no C++ compiler on PATH (set CXX)")
    sources = sorted(str(p) for p in (ROOT / "solver").glob("*.cpp"))
    with tempfile.TemporaryDirectory() as tmp:
        program = pathlib.Path(tmp) / "odds_phases"
        subprocess.run([compiler, "-std=c++20", "-O3", "-DNDEBUG", "-pthread",
                        f"-I{ROOT / 'solver'}", f"-I{ROOT / 'core'}", f"-I{ROOT / 'tests' / 'cpp'}",
                        str(ROOT / "bench" / "odds_phases.cpp"), *sources, "-o", str(program)],
                       check=True)
        for cents in a.cents:
            subprocess.run([str(program), str(cents), str(a.repeats), str(a.mib)], check=True)


if __name__ == "__main__":
    main()
