# Sourced by the project's commands: finds CPython 3.12, makes .venv with it
# and installs the project and what it needs into it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

find_python() {
    if [ -n "${PYTHON:-}" ]; then echo "$PYTHON"; return; fi
    if command -v python3.12 >/dev/null 2>&1 && python3.12 -c '' >/dev/null 2>&1; then
        command -v python3.12; return
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local prefix
        for version in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.12(\.|$)' | sort -t. -k3 -n -r); do
            prefix=$(pyenv prefix "$version" 2>/dev/null) || continue
            if [ -x "$prefix/bin/python3.12" ]; then echo "$prefix/bin/python3.12"; return; fi
        done
    fi
    echo "error: CPython 3.12 not found (set PYTHON, put python3.12 on PATH, or install it with pyenv)" >&2
    return 1
}

python=$(find_python)
"$python" -c 'import sys; assert sys.version_info[:2] == (3, 12), sys.version' || {
    echo "error: $python is not CPython 3.12" >&2; exit 1; }

venv="$root/.venv"
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
    rm -rf "$venv"
    "$python" -m venv "$venv"
fi
vpy="$venv/bin/python"
"$vpy" -m pip install --quiet --upgrade pip
# $1: the extras to install with the project, for example "test"
"$vpy" -m pip install --quiet "$root${1:+[$1]}"
