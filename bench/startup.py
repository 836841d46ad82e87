"""How long `./run.sh --help` takes once set up, beside the command it starts.

After one call that sets up whatever is not set up yet, the two are timed side
by side, alternating, each the best of seven calls: `./run.sh --help`, which
checks the set-up (the interpreter, `.venv`, the stamps of the installed
packages and of the build) before it starts the command, and
`.venv/bin/tervik-dryrun --help` alone. Run it from anywhere:

    python3 bench/startup.py
"""

import pathlib
import subprocess
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
REPEATS = 7


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    run_sh = [str(ROOT / "run.sh"), "--help"]
    command = [str(ROOT / ".venv" / "bin" / "tervik-dryrun"), "--help"]
    first = timed(run_sh)
    best = {"run.sh": float("inf"), "command": float("inf")}
    for _ in range(REPEATS):
        best["run.sh"] = min(best["run.sh"], timed(run_sh))
        best["command"] = min(best["command"], timed(command))
    print(f"first ./run.sh --help (sets up what is missing): {first:.2f} s")
    print(f"./run.sh --help, set up:           {best['run.sh']:.3f} s (best of {REPEATS})")
    print(f".venv/bin/tervik-dryrun --help:    {best['command']:.3f} s (best of {REPEATS})")
    print(f"the set-up check adds:             {best['run.sh'] - best['command']:.3f} s")


if __name__ == "__main__":
    main()
