#!/usr/bin/env bash
# The main job: sets everything up on a fresh machine and plays the dry run
# (arguments go to tervik-dryrun, e.g. ./run.sh --seed 3 --option black).
source "$(dirname "${BASH_SOURCE[0]}")/scripts/env.sh" dryrun
cd "$root"
exec "$venv/bin/tervik-dryrun" "$@"
