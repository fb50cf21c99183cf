#!/usr/bin/env bash
# The real window at rest and under one search: CPU time and voluntary
# context switches per thread of the program and its web process over idle
# seconds (window shown, then hidden to the tray), the PSS of the program and
# its WebKit processes after a search of 200 cards, the time the first
# searchFiles call of a search takes to come back, and Enter-to-first-card
# (median of 10 searches, timed inside the page). With --baseline, the same
# for a second program in the same run, and the ratios.
#
#   bench/window_idle.sh [--files N] [--idle SECONDS] [--program PATH]
#                        [--baseline PATH] [--watcher PATH]
#
# The desktop of N files (default 10,000, named idle-0.txt ...) is made under
# $TARVVOVAD_USERS_ROOT/bench/Desktop (a temporary users' root when unset).
# Runs under tests/window/run.sh (Xvfb, openbox, private D-Bus); screenshots
# go to build/window_idle/. Default program: build/bin/tarvvovad; the stand-in
# tray host: build/tests/gui/tarv_fake_watcher.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

files=10000
idle=10
program=$repo/build/bin/tarvvovad
baseline=""
watcher=$repo/build/tests/gui/tarv_fake_watcher
while (($#)); do
  case "$1" in
    --files) files=$2; shift ;;
    --idle) idle=$2; shift ;;
    --program) program=$2; shift ;;
    --baseline) baseline=$2; shift ;;
    --watcher) watcher=$2; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
for f in "$program" "$watcher" ${baseline:+"$baseline"}; do
  [[ -x $f ]] || { echo "not found: $f (build it first: scripts/build.sh build)" >&2; exit 1; }
done

root=${TARVVOVAD_USERS_ROOT:-}
if [[ -z $root ]]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/tarv-users.XXXXXX")
  trap 'rm -rf "$root"' EXIT
fi
desktop=$root/bench/Desktop
mkdir -p "$desktop"
(cd "$desktop" && seq 0 $((files - 1)) | sed 's/.*/idle-&.txt/' | xargs touch)

programs=()
[[ -n $baseline ]] && programs+=("baseline=$(realpath "$baseline")")
programs+=("program=$(realpath "$program")")
out=$repo/build/window_idle
mkdir -p "$out"
cd "$out"
"$repo/tests/window/run.sh" "$here/window_idle.mjs" "$root" "$(realpath "$watcher")" "$idle" "${programs[@]}"
