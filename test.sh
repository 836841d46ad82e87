#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the test suite.
source "$(dirname "${BASH_SOURCE[0]}")/scripts/env.sh" test
cd "$root"
exec "$vpy" -m pytest "$@"
