#!/usr/bin/env bash
# Cross-builds the Windows program in build-win/ (mingw-w64, static) and
# runs its unit and end-to-end tests under Wine, in a Wine prefix of its own
# inside a temporary folder: nothing is written into the user's home, no
# window opens, and every Wine process is ended at the end. The window tests
# (label gui) make a world of their own (tests/window/run.sh: Xvfb, openbox)
# with a Wine prefix of its own; so does the installer's test
# (tests/dist/windows_install_test.sh, label e2e), which packs the build with
# scripts/package-windows.sh --pack and installs it silently.
#   scripts/test-windows.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows

jobs=$(nproc)
werror=OFF
[[ -n ${CI:-} ]] && werror=ON
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTARV_BUILD_GUI=ON -DTARV_WERROR=$werror >/dev/null
cmake --build build-win -j "$jobs"

wine_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarv-wine-XXXXXX")
source scripts/wine_prefix.sh
wine_prefix_env "$wine_tmp"
end_wine() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_tmp"
}
trap end_wine EXIT
# Every Wine start runs without address space randomization (setarch -R;
# the programs it starts keep that). Debian's Wine has no preloader to keep
# the low addresses free, and now and then the loader's randomly placed heap
# took the page at 0x7ffe0000 where Wine maps its shared user data: that
# process ended with status 1 before its first line, in about 1 of 3000
# test runs here (a test that failed at once with no output, or a child
# that never ran).
no_aslr() { setarch "$(uname -m)" -R "$@"; }

# Wine starts first, detached from every pipe: a Wine process left holding
# one would keep ctest waiting. The server stays up between the tests.
wineserver -p </dev/null >/dev/null 2>&1
no_aslr wine wineboot -i </dev/null >/dev/null 2>&1
# The null display driver: starting a program from the shell creates
# windows, and without a display each such start waited 10 s for one.
no_aslr wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
# Set after wineboot, the driver did not always reach the desktop process:
# on a loaded machine windows then failed ("The explorer process failed to
# start"). The server starts again, and a detached wineboot starts the
# desktop with the null driver before any test could.
wineserver -k >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
no_aslr wine wineboot -r </dev/null >/dev/null 2>&1
# A detached program of the tests' holds the desktop until the end: Wine
# ends it when no program uses it, and a desktop that a test started again
# held that test's ctest pipes open (tests/support/desktop_keeper_win32.cpp).
# Its start is waited for, at most 60 s (a bound for a hang only).
no_aslr wine build-win/bin/tarv_desktop_keeper.exe "$(no_aslr winepath -w "$wine_tmp/desktop-ready")" </dev/null >/dev/null 2>&1 &
keeper=$!
for _ in $(seq 600); do
  [[ -e $wine_tmp/desktop-ready ]] && break
  kill -0 $keeper 2>/dev/null || break
  sleep 0.1
done
[[ -e $wine_tmp/desktop-ready ]] || { echo "the desktop keeper did not start within 60 s" >&2; exit 1; }

no_aslr ctest --test-dir build-win -L 'unit|e2e|gui' --output-on-failure -j "$jobs" --timeout 600 "$@"
