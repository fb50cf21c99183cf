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
. "$here/options.sh"
bench_options 2,18 "files idle program baseline watcher" "$@"
need_built -x "$program" "$watcher" ${baseline:+"$baseline"}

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
