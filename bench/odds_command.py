"""Wall time of `tervik-dryrun odds` at a small base unit, and what its simulated runs cost.

The command is timed whole, as a user runs it, with and without la partage.
Its 1000 simulated runs play on the module `random`'s own seeded generator,
which lets Tervik play them natively; beside them, a few runs on a
`random.Random` of their own, which Tervik plays through the interpreter, give
the cost per run of that way. Run it with the project and its extra installed:

    .venv/bin/python bench/odds_command.py [BASE_UNIT [OPTION ...]]

where the options are more of `odds`'s own, such as `--currency USD`.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from tervik_dryrun import odds_commands
from tervik_dryrun.cli import build_parser

INTERPRETED_RUNS = 10


def timed(argv, cwd):
    start = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True, cwd=cwd)
    took = time.perf_counter() - start
    last = (done.stdout or done.stderr).strip().splitlines()[-1]
    return took, done.returncode, last


def per_run(args, generator, runs):
    """Seconds per simulated run of Tervik_Simulator with `generator` bound as Tervik.random."""
    with odds_commands.engine(args) as Tervik:
        Tervik.random = generator
        start = time.perf_counter()
        for _ in range(runs):
            Tervik.Tervik_Simulator(args.base_unit, args.balance, args.goal, args.max_loss)
        return (time.perf_counter() - start) / runs


def main():
    unit = sys.argv[1] if len(sys.argv) > 1 else "0.01"
    more = sys.argv[2:]
    script = shutil.which("tervik-dryrun", path=os.path.dirname(sys.executable))
    with tempfile.TemporaryDirectory() as cwd:
        for table in ("European Roulette", "French Roulette"):
            took, status, last = timed([script, "odds", "--base-unit", unit, "--table", table,
                                        *more], cwd)
            said = " ".join(["--base-unit", unit, "--table", repr(table), *more])
            print(f"odds {said}: {took:.2f} s, status {status}")
            print(f"    {last}")

    parser, _ = build_parser()
    args = parser.parse_args(["odds", "--base-unit", unit, *more])
    native = per_run(args, random, odds_commands.RUNS)  # the module, as engine() binds it
    interpreted = per_run(args, random.Random(args.seed), INTERPRETED_RUNS)
    print(f"one simulated run: {1e3 * native:.3f} ms natively, {1e3 * interpreted:.1f} ms "
          f"through the interpreter ({interpreted / native:.0f} times as long); "
          f"1000 runs: {native * 1000:.2f} s against {interpreted * 1000:.0f} s")


if __name__ == "__main__":
    main()
