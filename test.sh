#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the test suite.
source "$(dirname "${BASH_SOURCE[0]}")/scripts/env.sh" test
# The installer's browser test drives Debian's chromium.
if ! command -v chromium >/dev/null 2>&1; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
fi
cd "$root"
exec "$vpy" -m pytest "$@"
