#!/usr/bin/env bash
# The index on Windows against the Windows walk, under Wine, on one tree of a
# real system's shape (bench/make_system_tree.c; 300,000 files in 30,000
# folders by default: a walk under Wine takes seconds a run), warm cache:
# bench/index_win32.cpp in one process, medians of REPS runs, as ratios.
# Wine's file calls go through the Linux ones, so the figures say how the
# index's work compares with the walk's here, not what NTFS takes.
#
#   bench/index_wine.sh [--files N] [--folders N] [--reps N] [--build DIR]
#
# Cross-builds DIR (default build-win-bench/) without the window and the
# tests; the Wine prefix, home and tree live in a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
files=300000
folders=30000
reps=5
build=$repo/build-win-bench
while (($#)); do
  case "$1" in
    --files) files=$2; shift ;;
    --folders) folders=$2; shift ;;
    --reps) reps=$2; shift ;;
    --build) build=$2; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
"$repo/scripts/deps.sh" windows
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTARV_BUILD_GUI=OFF -DTARV_BUILD_TESTS=OFF -DTARV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target index_win32
work=$(mktemp -d)
source "$repo/scripts/wine_prefix.sh"
wine_prefix_env "$work"
end() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap end EXIT
cc -O2 -o "$work/make_system_tree" "$here/make_system_tree.c"
"$work/make_system_tree" "$work/tree" "$files" "$folders"
wineserver -p </dev/null >/dev/null 2>&1
setarch "$(uname -m)" -R wine wineboot -i </dev/null >/dev/null 2>&1
find "$work/tree" >/dev/null  # warm
setarch "$(uname -m)" -R wine "$build/bin/index_win32.exe" "$(setarch "$(uname -m)" -R winepath -w "$work/tree")" "$reps"
