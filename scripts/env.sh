# Sourced by the project's commands: finds CPython 3.12, makes .venv with it
# and installs the project and what it needs into it. The first call does the
# work; later calls check a stamp and return at once, building again only when
# the sources that go into the modules changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv="$root/.venv"
vpy="$venv/bin/python"
me=${0##*/}

# One line on stderr for each step that takes a while.
say() { echo "$me: $*" >&2; }
die() { echo "$me: error: $*" >&2; exit 1; }

# Runs a command quietly, showing its output only when it fails.
quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return "$status"
}

is_cpython312() {
    [ "$("$1" -c 'import sys; print(sys.implementation.name, *sys.version_info[:2])' 2>/dev/null)" \
        = "cpython 3 12" ]
}

find_python() {
    if [ -n "${PYTHON:-}" ]; then echo "$PYTHON"; return; fi
    if command -v python3.12 >/dev/null 2>&1 && is_cpython312 python3.12; then
        command -v python3.12; return
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local prefix version
        for version in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.12(\.|$)' | sort -t. -k3 -n -r); do
            prefix=$(pyenv prefix "$version" 2>/dev/null) || continue
            if is_cpython312 "$prefix/bin/python3.12"; then echo "$prefix/bin/python3.12"; return; fi
        done
    fi
    die "CPython 3.12 not found (set PYTHON, put python3.12 on PATH, or install it with pyenv)"
}

# Warnings are errors in the build when the sourcing command sets werror=ON.
werror=${werror:-OFF}

# The content hash of what the build reads: every file of the tree but the
# tests, benchmarks, docs and these scripts, plus the build's settings.
# Untracked files count too, so a new source is seen.
source_hash() (
    cd "$root"
    {
        find . \( -name .git -o -name .venv -o -name build -o -name dist -o -name out \
                  -o -name __pycache__ -o -name '*.egg-info' -o -name '.*_cache' -o -name .hypothesis \
                  -o -path ./tests -o -path ./bench -o -path ./docs -o -path ./scripts -o -path ./.ci \) -prune \
             -o -type f ! -name '*.md' ! -name run.sh ! -name test.sh ! -name .gitignore -print0 \
            | LC_ALL=C sort -z | xargs -0 sha256sum
        echo "werror=$werror"
        env | LC_ALL=C grep '^SKBUILD_' | LC_ALL=C sort || true
    } | sha256sum | cut -d' ' -f1
)

# A stamp file in .venv holds the hash its step was done for.
stamped() { [ -f "$venv/.stamp-$1" ] && [ "$(cat "$venv/.stamp-$1")" = "$2" ]; }
stamp() { echo "$2" >"$venv/.stamp-$1"; }

# A PYTHON given is checked even when .venv is there already, so that a wrong
# one is never silently passed over.
[ -z "${PYTHON:-}" ] || is_cpython312 "$PYTHON" || die "PYTHON=$PYTHON is not a CPython 3.12 interpreter"
if [ ! -x "$vpy" ] || ! is_cpython312 "$vpy"; then
    python=$(find_python)
    say "making .venv with $python"
    rm -rf "$venv"
    quietly "$python" -m venv "$venv"
    quietly "$vpy" -m pip install --upgrade pip
fi

# $1: the extra whose packages to install beside the modules, for example "test".
# Its packages are installed apart from the build, from the list in
# pyproject.toml, so that changing extras never rebuilds the modules.
extra=${1:-}
if [ -n "$extra" ]; then
    deps_hash=$( { echo "$extra"; cat "$root/pyproject.toml"; } | sha256sum | cut -d' ' -f1)
    if ! stamped "deps-$extra" "$deps_hash"; then
        say "installing the packages of extra '$extra' into .venv"
        mapfile -t reqs < <("$vpy" -c 'import sys, tomllib
with open(sys.argv[1], "rb") as f:
    print(*tomllib.load(f)["project"]["optional-dependencies"][sys.argv[2]], sep="\n")' \
            "$root/pyproject.toml" "$extra")
        quietly "$vpy" -m pip install "${reqs[@]}"
        stamp "deps-$extra" "$deps_hash"
    fi
fi

build_hash=$(source_hash)
if ! stamped build "$build_hash" || [ ! -x "$venv/bin/tervik-dryrun" ]; then
    say "building the modules and installing them into .venv"
    # The build folder is kept, so that a change rebuilds only what it touches;
    # the warnings setting is passed every time, as the folder would keep it.
    quietly "$vpy" -m pip install --no-deps -C build-dir="$root/build/modules" \
        -C cmake.define.TERVIK_WERROR="$werror" "$root"
    stamp build "$build_hash"
fi
