#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the test suite: the C++
# tests of the pure parts, natively and cross-built for Windows under Wine,
# then pytest.

# CI treats compiler warnings as errors, in the modules and the C++ tests.
werror=OFF
if [ "${CI:-}" = true ]; then
    werror=ON
    export SKBUILD_CMAKE_DEFINE="TERVIK_WERROR=ON"
fi
source "$(dirname "${BASH_SOURCE[0]}")/scripts/env.sh" test

# Installs the Debian packages named after each command that is missing.
need() {  # need COMMAND PACKAGE [COMMAND PACKAGE ...]
    local missing=()
    while [ $# -gt 0 ]; do
        command -v "$1" >/dev/null 2>&1 || missing+=("$2")
        shift 2
    done
    [ ${#missing[@]} -eq 0 ] && return
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
# The installer's browser test drives Debian's chromium; the Windows build
# of the C++ tests needs mingw-w64 and Wine.
need chromium chromium x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64 wine wine64

# Runs a command quietly, showing its output only when it fails.
quietly() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then cat "$log"; rm -f "$log"; return 1; fi
    rm -f "$log"
}

# Configures and builds the C++ tests in build/$1; more arguments go to
# CMake. The build folders are kept, so a run rebuilds only what changed.
cpp_build() {
    local dir="$root/build/$1"
    shift
    quietly "$venv/bin/cmake" -S "$root" -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$venv/bin/ninja" \
        -DCMAKE_BUILD_TYPE=Release -DTERVIK_MODULES=OFF -DTERVIK_TESTS=ON -DTERVIK_WERROR=$werror "$@"
    quietly "$venv/bin/cmake" --build "$dir" -j 4
}
cpp_build cpp
cpp_build cpp-mingw -DCMAKE_TOOLCHAIN_FILE="$root/tests/cpp/mingw-w64.cmake"
"$venv/bin/ctest" --test-dir "$root/build/cpp" --output-on-failure
# Wine's own processes stay a few seconds after a program ends: started
# here by wineboot, away from ctest's output, they keep ctest waiting for
# none of them.
export WINEPREFIX="$root/build/wine" WINEDEBUG=-all
wineboot </dev/null >/dev/null 2>&1
"$venv/bin/ctest" --test-dir "$root/build/cpp-mingw" --output-on-failure

cd "$root"
exec "$vpy" -m pytest "$@"
