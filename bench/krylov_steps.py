"""The iterative solve's corrections alone, this tree's solver beside an
earlier commit's, in one run: bench/krylov_steps.cpp compiled with each
tree's solver sources (-O3 -DNDEBUG, by the C++ compiler on PATH or $CXX),
then the two programs in turn, each round in fresh processes. Prints each
round's best times, the ratio of the best of all, and whether the two give
the same x to the bit. The earlier sources are taken with `git archive`.

    .venv/bin/python bench/krylov_steps.py --old bb76974 [--cents 100000] [--mib 1024]
"""

import argparse
import pathlib
import re
import subprocess
import tempfile

import solver_build


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True, help="the earlier commit")
    parser.add_argument("--cents", type=int, default=100000)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=3)
    a = parser.parse_args()
    cxx = solver_build.compiler()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        old = solver_build.old_tree(a.old, tmp / "old")
        programs = {"now": tmp / "now", a.old: tmp / "before"}
        solver_build.build(cxx, "krylov_steps.cpp", solver_build.ROOT, programs["now"])
        solver_build.build(cxx, "krylov_steps.cpp", old, programs[a.old])
        best, bits = {}, {}
        for r in range(a.rounds):
            line = []
            for name, program in programs.items():
                out = subprocess.run([str(program), str(a.cents), str(a.mib), str(a.repeats)],
                                     capture_output=True, text=True, check=True).stdout
                seconds = float(re.search(r"best ([0-9.]+) s", out).group(1))
                bits[name] = re.search(r"x ([0-9a-f]+)", out).group(1)
                best[name] = min(best.get(name, seconds), seconds)
                line.append(f"{name} {seconds:.3f} s")
            print(f"  round {r + 1}: " + ", ".join(line) + f"  ({out.split(':')[0]})", flush=True)
        same = "the same x to the bit" if bits["now"] == bits[a.old] else "x DIFFERS"
        print(f"(0.01, {a.cents / 100:g}, {a.cents / 200:g}, {a.cents / 200:g}) under {a.mib} MiB:"
              f" one correction {best['now']:.3f} s against {best[a.old]:.3f} s,"
              f" {best['now'] / best[a.old]:.3f} of its time; {same}")


if __name__ == "__main__":
    main()
