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

With --old REV (a git revision of this repository) the same program is also
built from that revision's solver sources, and the two run in turn, --rounds
times each; each phase's best time is printed for both, with their ratio.
"""

import argparse
import pathlib
import re
import subprocess
import tempfile

import solver_build

PHASE = re.compile(r"^  (\S.*?)\s+(\d+\.\d+) s")


def side_by_side(programs, cents, a):
    """Runs the programs in turn and prints each phase's best of all rounds."""
    best = [{} for _ in programs]
    header = None
    for _ in range(a.rounds):
        for k, program in enumerate(programs):
            out = subprocess.run([str(program), str(cents), str(a.repeats), str(a.mib)],
                                 check=True, capture_output=True, text=True).stdout
            header = header or out.splitlines()[0]
            for line in out.splitlines():
                m = PHASE.match(line)
                if m:
                    best[k][m[1]] = min(best[k].get(m[1], float("inf")), float(m[2]))
    print(f"{header}, in {a.rounds} rounds; now, then at {a.old}, ratio")
    for name, now in best[0].items():
        then = best[1].get(name)
        print(f"  {name:34} {now:.3f} s  {then:.3f} s  {now / then:.3f}" if then else
              f"  {name:34} {now:.3f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cents", type=int, nargs="+", default=[5000, 10000])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--old", metavar="REV", help="a git revision to compare against")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each build, with --old")
    a = parser.parse_args()
    cxx = solver_build.compiler()
    with tempfile.TemporaryDirectory() as tmp:
        program = pathlib.Path(tmp) / "odds_phases"
        solver_build.build(cxx, "odds_phases.cpp", solver_build.ROOT, program)
        if not a.old:
            for cents in a.cents:
                subprocess.run([str(program), str(cents), str(a.repeats), str(a.mib)], check=True)
            return
        old = solver_build.old_tree(a.old, pathlib.Path(tmp) / "old")
        solver_build.build(cxx, "odds_phases.cpp", old, pathlib.Path(tmp) / "odds_phases_old")
        for cents in a.cents:
            side_by_side([program, pathlib.Path(tmp) / "odds_phases_old"], cents, a)


if __name__ == "__main__":
    main()
