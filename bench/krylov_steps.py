"""The iterative solve's corrections alone, this tree's solver beside an
earlier commit's, in one run: bench/krylov_steps.cpp compiled with each
tree's solver sources (-O3 -DNDEBUG, by the C++ compiler on PATH or $CXX),
then the two programs in turn, each round in fresh processes. Prints each
round's best times, the ratio of the best of all, and whether the two give
the same x to the bit. The earlier sources are taken with `git archive`.

    .venv/bin/python bench/krylov_steps.py --old bb76974 [--cents 100000] [--mib 1024]
"""

import argparse
import io
import os
import pathlib
import re
import shutil
import subprocess
import tarfile
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def build(compiler, tree, out):
    sources = sorted(str(p) for p in (tree / "solver").glob("*.cpp"))
    subprocess.run([compiler, "-std=c++20", "-O3", "-DNDEBUG", "-pthread",
                    f"-I{tree / 'solver'}", f"-I{tree / 'core'}", f"-I{tree / 'tests' / 'cpp'}",
                    str(ROOT / "bench" / "krylov_steps.cpp"), *sources, "-o", str(out)],
                   check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True, help="the earlier commit")
    parser.add_argument("--cents", type=int, default=100000)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=3)
    a = parser.parse_args()
    compiler = os.environ.get("CXX") or next(
        (c for c in ("c++", "g++", "clang++") if shutil.which(c)), None)
    if compiler is None:
        raise SystemExit("no C++ compiler on PATH (set CXX)")
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        archive = subprocess.run(["git", "-C", str(ROOT), "archive", a.old, "solver", "core",
                                  "tests/cpp"], capture_output=True, check=True).stdout
        tarfile.open(fileobj=io.BytesIO(archive)).extractall(tmp / "old", filter="data")
        programs = {"now": tmp / "now", a.old: tmp / "before"}
        build(compiler, ROOT, programs["now"])
        build(compiler, tmp / "old", programs[a.old])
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
