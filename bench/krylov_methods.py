"""Krylov methods side by side on the iterative solve's two corrections, in
one run: bench/krylov_methods.cpp compiled with this tree's solver sources
(-O3 -DNDEBUG, by the C++ compiler on PATH or $CXX), then every method in
turn, round after round, in one process with the factors the solve builds
under the budget. Prints each method's applications of the factors, its
products, the reduction it reaches and the bits of x for each correction,
and the best and median times of both corrections against the first
method's. `solve` is the solve's own BiCGSTAB, `bicgstab` a copy of it that
counts (the same x to the bit); the others are `bicgstab-half` (stops at a
half step that is enough), `bicgstab-seedN` (a pseudo-random shadow made
from seed N), `idrS` (IDR(S), S of 1, 2, 3, 4, 8, its shadows made on the
fly), `gmresM` (flexible GMRES(M), M of 3, 5, 10, the basis in float) and
`gmres60-double` (unrestarted, the basis in double: the fewest applications
any Krylov method on these factors can take).

    .venv/bin/python bench/krylov_methods.py [--mib 1024] [--rounds 3] [METHOD ...]
"""

import argparse
import pathlib
import subprocess
import tempfile

import solver_build

DEFAULT = ["solve", "bicgstab", "bicgstab-half", "bicgstab-seed1", "idr2", "idr4", "gmres3",
           "gmres5", "gmres10", "gmres60-double"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("methods", nargs="*", default=DEFAULT)
    parser.add_argument("--cents", type=int, default=100000)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    a = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        program = pathlib.Path(tmp) / "krylov_methods"
        solver_build.build(solver_build.compiler(), "krylov_methods.cpp", solver_build.ROOT,
                           program)
        subprocess.run([str(program), str(a.cents), str(a.mib), str(a.rounds), *a.methods],
                       check=True)


if __name__ == "__main__":
    main()
