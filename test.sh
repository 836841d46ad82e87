#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the test suite: the C++
# tests of the pure parts, natively and cross-built for Windows under Wine,
# then pytest (arguments go to pytest).

# CI treats compiler warnings as errors, in the modules and the C++ tests.
werror=OFF
[ "${CI:-}" != true ] || werror=ON
source "$(dirname "${BASH_SOURCE[0]}")/scripts/env.sh" test

# The parts of the suite that need Debian packages, each with the commands
# it runs and the packages that bring them: the installer's browser check
# drives chromium; the Windows run cross-builds with the POSIX-threads
# mingw-w64 compiler (tests/cpp/mingw-w64.cmake) and runs under 64-bit Wine.
browser_commands=(chromium)
browser_packages=(chromium)
windows_commands=(x86_64-w64-mingw32-g++-posix wine wineboot)
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64)

# The packages of a part that are not installed: on Debian those dpkg does
# not list, elsewhere all of them when one of its commands is missing.
missing_packages() {  # missing_packages PART
    local -n commands="$1_commands" packages="$1_packages"
    local cmd pkg missing=()
    if command -v dpkg-query >/dev/null 2>&1; then
        for pkg in "${packages[@]}"; do
            dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
        done
    else
        for cmd in "${commands[@]}"; do
            command -v "$cmd" >/dev/null 2>&1 || { missing=("${packages[@]}"); break; }
        done
    fi
    echo "${missing[@]}"
}

# Installs what the parts lack when it can (root with apt-get). A part whose
# packages are still missing then is left out, named in one line; the
# browser check leaves itself out when chromium is not on PATH. CI must run
# every part.
wanted=$(echo $(missing_packages browser) $(missing_packages windows))
if [ -n "$wanted" ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    say "installing Debian packages: $wanted"
    # shellcheck disable=SC2086  # one word per package
    quietly apt-get update && quietly env DEBIAN_FRONTEND=noninteractive apt-get install -y $wanted ||
        say "could not install them"
fi
skip() {  # skip PART WHAT: true when the part has to be left out
    local missing
    missing=$(missing_packages "$1")
    [ -n "$missing" ] || return 1
    [ "${CI:-}" != true ] || die "CI runs every part, but $2 lacks Debian packages: $missing"
    say "skipping $2: it needs Debian packages: $missing (root and apt)"
}
skip browser "the installer's browser check" || true
windows=true
if skip windows "the Windows run of the C++ tests"; then windows=false; fi

# Configures and builds the C++ tests in build/$1; more arguments go to
# CMake. The build folders are kept, so a run rebuilds only what changed.
cpp_build() {
    local dir="$root/build/$1"
    shift
    quietly "$venv/bin/cmake" -S "$root" -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$venv/bin/ninja" \
        -DCMAKE_BUILD_TYPE=Release -DTERVIK_MODULES=OFF -DTERVIK_TESTS=ON -DTERVIK_WERROR=$werror "$@"
    quietly "$venv/bin/cmake" --build "$dir" -j 4
}
say "building the C++ tests in build/cpp"
cpp_build cpp
"$venv/bin/ctest" --test-dir "$root/build/cpp" --output-on-failure
if $windows; then
    say "cross-building the C++ tests for Windows in build/cpp-mingw"
    cpp_build cpp-mingw -DCMAKE_TOOLCHAIN_FILE="$root/tests/cpp/mingw-w64.cmake"
    # Wine's own processes stay a few seconds after a program ends: started
    # here by wineboot, away from ctest's output, they keep ctest waiting for
    # none of them.
    export WINEPREFIX="$root/build/wine" WINEDEBUG=-all
    wineboot </dev/null >/dev/null 2>&1
    "$venv/bin/ctest" --test-dir "$root/build/cpp-mingw" --output-on-failure
fi

cd "$root"
exec "$vpy" -m pytest "$@"
